#include "PixelFrames.h"

#include "FrameWait.h"
#include "IconMatch.h"
#include "SniIcons.h"
#include "XConnection.h"
#include "XScreenImage.h"
#include "XTrayArea.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cmath>

namespace {

size_t pixelHash(const QImage &image)
{
    return qHashBits(image.constBits(), size_t(image.sizeInBytes()), size_t(image.width()));
}

// The entry under `hash` whose image is `image`, if any.
template <typename T, typename Image>
const T *findEqual(const QMultiHash<size_t, T> &in, size_t hash, const QImage &image, Image imageOf)
{
    for (auto it = in.constFind(hash); it != in.constEnd() && it.key() == hash; ++it) {
        if (imageOf(*it) == image)
            return &*it;
    }
    return nullptr;
}

} // namespace

struct PixelFrames::Look {
    quint64 generation = 0;
    QList<SniItem> items;
    struct Area {
        quint32 window = 0;
        platform::Rect bar;
        platform::Rect searched; // the bar, or the tray's part of it
        // What is read: `searched`, or a tray with some of the bar on either
        // side, whose most common colour is the panel's even where a few flat
        // icons fill the tray.
        platform::Rect read;
        std::optional<QImage> image; // of `searched`; absent until read
        std::optional<QRgb> background; // the panel's, from `read`, for a tray
    };
    QList<Area> areas;
    // Once every image and icon is in, the items are matched a few at a time.
    bool matching = false;
    bool areasFound = false; // the tray windows and the work area are read
    QList<IconMatch::Region> regions;
    QList<int> areaOf; // the area of each region
    IconMatch::Prepared prepared;
    int thickest = 0;
    QList<std::optional<IconMatch::Found>> found; // one per item matched so far
    // The item being matched: its renderings, how many are looked for, and where they may be.
    IconMatch::Renderings renderings;
    qsizetype rendered = -1; // -1 before the item's renderings are made
    std::vector<IconMatch::Candidate> candidates;
    PixelFrames::Matched inputs; // what the matching starts from
    QList<PixelFrames::RegionMemo> memo; // one per region
    // For each region, the last look's region of the same place (-1: none) and what changed in it since.
    QList<std::pair<qsizetype, QRect>> earlier;
    QHash<qint64, IconMatch::Renderings> renderedIcons; // by QIcon::cacheKey()
    QMultiHash<size_t, QImage> distinct; // each rendering made, once: icons alike share their pixels
    bool iconsChanged = false; // an icon came in while matching: its result is not kept
};

PixelFrames::PixelFrames(XConnection *x, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_x(x)
    , m_icons(new SniIcons(bus, this))
    , m_again(new QTimer(this))
{
    m_again->setSingleShot(true);
    m_again->setInterval(settleMs);
    connect(m_again, &QTimer::timeout, this, [this] {
        if (!m_look && m_x)
            startLook(m_lastItems, m_lastPanels);
    });
    connect(m_icons, &SniIcons::changed, this, [this] {
        // An icon came in (the look may be complete now) or an item's icon changed.
        if (m_look && m_look->matching) {
            m_current = false; // what is being matched may be old: the next read looks again
            m_look->iconsChanged = true;
        } else if (m_look) {
            finishLook();
        } else if (m_current) {
            m_current = false;
            Q_EMIT changed();
        }
    });
}

PixelFrames::~PixelFrames() = default;

void PixelFrames::invalidate() { m_current = false; }

bool PixelFrames::isSettling() const { return m_look || (m_again->isActive() && m_rounds > 0); }

void PixelFrames::setHeavyCheck(std::function<bool(const QString &key)> check)
{
    m_icons->setHeavyCheck(std::move(check));
}

QList<int> PixelFrames::iconSizes(int thickness)
{
    QList<int> sizes;
    // Panels draw their icons at a third of their thickness or more: xfce4-panel
    // at scale 2 draws some at 24 px in its 56.
    for (int s = std::max(IconMatch::minSize, thickness / 3); s <= std::min(thickness, IconMatch::maxSize); ++s)
        sizes.append(s);
    return sizes;
}

QList<platform::Rect> PixelFrames::edgeStrips(
    const platform::Rect &screen, const platform::Rect &workArea, const QList<Panel> &panels)
{
    QList<platform::Rect> strips;
    if (workArea.width <= 0 || workArea.height <= 0)
        return strips;
    const double left = std::max(screen.x, workArea.x), top = std::max(screen.y, workArea.y);
    const double right = std::min(screen.maxX(), workArea.maxX()), bottom = std::min(screen.maxY(), workArea.maxY());
    const QList<platform::Rect> all = {
        platform::Rect(screen.x, screen.y, screen.width, top - screen.y),
        platform::Rect(screen.x, bottom, screen.width, screen.maxY() - bottom),
        platform::Rect(screen.x, top, left - screen.x, bottom - top),
        platform::Rect(right, top, screen.maxX() - right, bottom - top),
    };
    for (const platform::Rect &s : all) {
        if (std::min(s.width, s.height) < IconMatch::minSize)
            continue;
        const bool inPanel = std::any_of(panels.begin(), panels.end(), [&](const Panel &p) {
            return p.frame.minX() <= s.minX() && p.frame.minY() <= s.minY() && p.frame.maxX() >= s.maxX()
                && p.frame.maxY() >= s.maxY();
        });
        if (!inPanel)
            strips.append(s);
    }
    return strips;
}

std::optional<PixelFrames::Placement> PixelFrames::placement(
    const QString &key, const std::function<QList<SniItem>()> &items, const std::function<QList<Panel>()> &panels)
{
    if (!m_current && !m_look && m_x) {
        if (const QList<SniItem> all = items(); !all.isEmpty())
            startLook(all, panels());
    }
    const auto it = m_placements.constFind(key);
    if (it == m_placements.constEnd())
        return std::nullopt;
    return *it;
}

void PixelFrames::startLook(const QList<SniItem> &items, const QList<Panel> &panels)
{
    m_current = true; // a change from here on has the next read look again
    m_lastItems = items;
    m_lastPanels = panels;
    m_look = std::make_unique<Look>();
    m_look->generation = ++m_generation;
    m_look->items = items;
    requestIcons(items);
    // The areas' screen is read once they are found.
    findAreas(panels);
}

platform::Rect PixelFrames::aroundTray(const platform::Rect &tray, const platform::Rect &bar)
{
    const bool horizontal = bar.width >= bar.height;
    const double reach = horizontal ? bar.height : bar.width;
    platform::Rect r = tray;
    if (horizontal) {
        r.x = std::max(bar.minX(), tray.minX() - reach);
        r.width = std::min(bar.maxX(), tray.maxX() + reach) - r.x;
    } else {
        r.y = std::max(bar.minY(), tray.minY() - reach);
        r.height = std::min(bar.maxY(), tray.maxY() + reach) - r.y;
    }
    // A tray that reaches beyond its bar (a frame read before a move) is read as it is.
    return r.width >= tray.width && r.height >= tray.height ? r : tray;
}

void PixelFrames::findAreas(const QList<Panel> &panels)
{
    // The tray windows in each panel and the work area, asked for together
    // without waiting; the look goes on once every answer is in.
    struct Found {
        QList<std::optional<platform::Rect>> trays;
        std::optional<XConnection::Property> workArea;
        qsizetype left = 0;
    };
    auto found = std::make_shared<Found>();
    found->trays.resize(panels.size());
    found->left = panels.size() + 1;
    const quint64 generation = m_look->generation;
    auto finish = [this, generation, panels, found] {
        if (--found->left > 0 || !m_look || m_look->generation != generation)
            return;
        // Where the tray is a window of its own in a panel, the items are there and
        // nowhere else; the rest of the panels (a window list) is not looked at.
        QList<Look::Area> trays, &areas = m_look->areas;
        for (qsizetype i = 0; i < panels.size(); ++i) {
            const Panel &p = panels.at(i);
            if (const auto &tray = found->trays.at(i))
                trays.append({p.window, p.frame, *tray, aroundTray(*tray, p.frame), std::nullopt, std::nullopt});
            areas.append({p.window, p.frame, p.frame, p.frame, std::nullopt, std::nullopt});
        }
        if (!trays.isEmpty()) {
            areas = trays;
        } else if (const auto &area = found->workArea; area && area->format == 32 && area->count() >= 4) {
            const xcb_screen_t *screen = m_x->screen();
            const platform::Rect screenRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
            const quint32 *v = area->values32();
            for (const platform::Rect &strip : edgeStrips(screenRect, platform::Rect(v[0], v[1], v[2], v[3]), panels))
                areas.append({0, strip, strip, strip, std::nullopt, std::nullopt});
        }
        m_look->areasFound = true;
        readAreas();
    };
    for (qsizetype i = 0; i < panels.size(); ++i) {
        XTrayArea::later(*m_x, panels.at(i).window, this, [found, i, finish](std::optional<platform::Rect> tray) {
            found->trays[i] = tray;
            finish();
        });
    }
    m_x->replyLater<xcb_get_property_reply_t>(
        xcb_get_property(m_x->xcb(), 0, m_x->root(), m_x->atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4).sequence,
        this, [found, finish](XReply<xcb_get_property_reply_t> r) {
            if (r)
                found->workArea = XConnection::decodeProperty(r.get());
            finish();
        });
}

void PixelFrames::requestIcons(const QList<SniItem> &items)
{
    QSet<QString> keys;
    for (const SniItem &item : items)
        keys.insert(item.key());
    m_icons->retain(keys);
    for (const SniItem &item : items)
        m_icons->request(item);
}

void PixelFrames::readAreas()
{
    const quint64 generation = m_look->generation;
    for (qsizetype i = 0; i < m_look->areas.size(); ++i) {
        const Look::Area &area = m_look->areas.at(i);
        const int width = m_x->screen()->width_in_pixels, height = m_x->screen()->height_in_pixels;
        const QRect read = XScreenImage::clipped(area.read, width, height);
        const QRect searched = XScreenImage::clipped(area.searched, width, height);
        XScreenImage::read(m_x, area.read, this, [this, generation, i, read, searched](QImage image) {
            if (!m_look || m_look->generation != generation)
                return;
            Look::Area &area = m_look->areas[i];
            if (read == searched || image.isNull()) {
                area.image = image;
            } else {
                area.background = IconMatch::background(image.convertToFormat(QImage::Format_RGB32));
                area.image = image.copy(searched.translated(-read.topLeft()));
            }
            finishLook();
        });
    }
    if (m_look && m_look->areas.isEmpty())
        finishLook();
}

void PixelFrames::finishLook()
{
    if (!m_look || m_look->matching || !m_look->areasFound)
        return;
    for (const auto &area : std::as_const(m_look->areas)) {
        if (!area.image)
            return;
    }
    for (const SniItem &item : std::as_const(m_look->items)) {
        if (!m_icons->icon(item.key()))
            return;
    }
    Look &look = *m_look;
    look.matching = true;
    for (qsizetype i = 0; i < look.areas.size(); ++i) {
        const auto &area = look.areas.at(i);
        if (area.image->isNull())
            continue;
        const QRect r
            = XScreenImage::clipped(area.searched, m_x->screen()->width_in_pixels, m_x->screen()->height_in_pixels);
        look.regions.append({*area.image, r.topLeft(), area.background});
        look.areaOf.append(int(i));
        look.thickest = std::max(look.thickest, std::min(area.image->width(), area.image->height()));
    }
    look.inputs = matchedInputs(look);
    if (m_matched) {
        const Matched &now = look.inputs;
        if (now.keys == m_matched->keys && now.icons == m_matched->icons && now.areas == m_matched->areas
            && now.images == m_matched->images) {
            look.found = m_matched->found;
            const std::unique_ptr<Look> done = std::move(m_look);
            settle(*done);
            return;
        }
    }
    look.prepared = IconMatch::prepare(look.regions);
    for (qsizetype ri = 0; ri < look.regions.size(); ++ri) {
        RegionMemo memo{
            look.prepared.images.at(ri), look.prepared.backgrounds.at(ri), look.prepared.origins.at(ri), {}};
        qsizetype earlier = -1;
        for (qsizetype j = 0; j < m_memo.size() && earlier < 0; ++j) {
            const RegionMemo &old = m_memo.at(j);
            if (old.origin == memo.origin && old.image.size() == memo.image.size() && old.background == memo.background)
                earlier = j;
        }
        look.earlier.append(
            {earlier, earlier < 0 ? QRect() : IconMatch::changedArea(m_memo.at(earlier).image, memo.image)});
        look.memo.append(std::move(memo));
    }
    matchSome();
}

PixelFrames::Matched PixelFrames::matchedInputs(const Look &look) const
{
    Matched m;
    for (const SniItem &item : look.items) {
        m.keys.append(item.key());
        m.icons.append(m_icons->icon(item.key()).value_or(QIcon()).cacheKey());
    }
    for (qsizetype i = 0; i < look.regions.size(); ++i) {
        m.areas.append(QRect(look.regions.at(i).origin, look.regions.at(i).image.size()));
        m.images.append(look.regions.at(i).image);
    }
    return m;
}

IconMatch::Renderings PixelFrames::renderings(Look &look, const QString &key)
{
    IconMatch::Renderings r;
    const QIcon icon = m_icons->icon(key).value_or(QIcon());
    if (icon.isNull())
        return r;
    if (const auto made = look.renderedIcons.constFind(icon.cacheKey()); made != look.renderedIcons.constEnd())
        return *made;
    if (const auto kept = m_rendered.constFind(icon.cacheKey());
        m_renderedFor == look.thickest && kept != m_rendered.constEnd()) {
        look.renderedIcons.insert(icon.cacheKey(), *kept);
        return *kept;
    }
    for (int size : iconSizes(look.thickest)) {
        QImage image = IconMatch::rendering(icon, size);
        if (image.isNull())
            continue;
        const size_t hash = pixelHash(image);
        if (const QImage *same
            = findEqual(look.distinct, hash, image, [](const QImage &i) -> const QImage & { return i; }))
            image = *same;
        else
            look.distinct.insert(hash, image);
        r.append(image);
    }
    look.renderedIcons.insert(icon.cacheKey(), r);
    return r;
}

void PixelFrames::search(Look &look, qsizetype region, const QImage &rendering)
{
    const auto take = [&](const std::vector<IconMatch::Candidate> &candidates) {
        for (IconMatch::Candidate c : candidates) {
            c.region = int(region);
            look.candidates.push_back(c);
        }
    };
    const auto find = [&rendering](const QMultiHash<size_t, Searched> &in, size_t hash) {
        return findEqual(in, hash, rendering, [](const Searched &s) -> const QImage & { return s.rendering; });
    };
    const size_t hash = pixelHash(rendering);
    RegionMemo &memo = look.memo[region];
    if (const Searched *same = find(memo.searched, hash)) {
        take(same->candidates);
        return;
    }
    Searched searched{rendering, {}};
    const auto &[earlier, changed] = look.earlier.at(region);
    const Searched *before = earlier < 0 ? nullptr : find(m_memo.at(earlier).searched, hash);
    if (!before) {
        IconMatch::collect(look.prepared, region, rendering, searched.candidates);
    } else {
        // The places the change does not reach score as they did.
        const QRect reached = changed.translated(memo.origin);
        for (const IconMatch::Candidate &c : before->candidates) {
            if (!c.frame.intersects(reached))
                searched.candidates.push_back(c);
        }
        if (!changed.isEmpty()) {
            IconMatch::collect(look.prepared, region, rendering, searched.candidates, changed);
            // In the order a whole search gives them: by line, then along it.
            std::sort(searched.candidates.begin(), searched.candidates.end(),
                [](const IconMatch::Candidate &a, const IconMatch::Candidate &b) {
                    return std::pair(a.frame.y(), a.frame.x()) < std::pair(b.frame.y(), b.frame.x());
                });
        }
    }
    take(searched.candidates);
    memo.searched.insert(hash, std::move(searched));
}

void PixelFrames::matchSome()
{
    // A look over a tray of many items costs long enough to be felt (a few
    // milliseconds an item and size on a wide panel): it goes a slice at a
    // time, one rendering at a time, and clicks and repaints go between.
    QElapsedTimer slice;
    slice.start();
    Look &look = *m_look;
    while (look.found.size() < look.items.size()) {
        if (slice.elapsed() >= sliceMs) {
            matchLater(look.generation);
            return;
        }
        if (look.rendered < 0) {
            look.renderings = renderings(look, look.items.at(look.found.size()).key());
            look.rendered = 0;
            look.candidates.clear();
        }
        if (look.rendered < look.renderings.size()) {
            const QImage &rendering = look.renderings.at(look.rendered++);
            for (qsizetype region = 0; region < look.memo.size(); ++region)
                search(look, region, rendering);
            continue;
        }
        look.found.append(IconMatch::decide(look.candidates));
        look.rendered = -1;
    }
    IconMatch::dropShared(look.found);
    // What was searched is a matter of pixels alone: kept even when an icon changed meanwhile.
    m_memo = std::move(look.memo);
    m_rendered = std::move(look.renderedIcons);
    m_renderedFor = look.thickest;
    if (look.iconsChanged) {
        m_matched.reset();
    } else {
        m_matched = std::move(look.inputs);
        m_matched->found = look.found;
    }
    const std::unique_ptr<Look> done = std::move(m_look);
    settle(*done);
}

void PixelFrames::matchLater(quint64 generation)
{
    // One chain of slices a look: whichever of the ways back below comes first
    // goes on, the other finds its token spent.
    const quint64 token = ++m_sliceToken;
    const auto resume = [this, generation, token] {
        if (token != m_sliceToken || !m_look || m_look->generation != generation)
            return;
        ++m_sliceToken;
        matchSome();
    };
    FrameWait &wait = FrameWait::instance();
    if (!wait.pending()) {
        QTimer::singleShot(0, this, resume);
        return;
    }
    // A window of ours is coming on screen (the popover a click opened): its
    // turns of the loop go first, and the slices follow its first frame.
    connect(
        &wait, &FrameWait::drawn, this, [this, resume] { QTimer::singleShot(0, this, resume); },
        Qt::SingleShotConnection);
    QTimer::singleShot(FrameWait::boundMs, this, resume);
}

QHash<QString, PixelFrames::Placement> PixelFrames::foundIn(const Look &look)
{
    QHash<QString, Placement> seen;
    for (qsizetype i = 0; i < look.items.size(); ++i) {
        if (const auto &f = look.found.at(i)) {
            const auto &area = look.areas.at(look.areaOf.at(f->region));
            seen.insert(look.items.at(i).key(),
                {platform::Rect(f->frame.x(), f->frame.y(), f->frame.width(), f->frame.height()), area.window,
                    area.bar});
        }
    }
    return seen;
}

bool PixelFrames::stillPlain(const Placement &old, const QList<IconMatch::Region> &regions)
{
    const QRect frame(int(old.frame.x), int(old.frame.y), int(old.frame.width), int(old.frame.height));
    return std::any_of(regions.begin(), regions.end(), [&](const IconMatch::Region &region) {
        return IconMatch::isPlain(region.image, frame.translated(-region.origin));
    });
}

void PixelFrames::keepUnseen(const Look &look, QHash<QString, Placement> &placements) const
{
    for (qsizetype i = 0; i < look.items.size(); ++i) {
        const QString key = look.items.at(i).key();
        if (look.found.at(i))
            continue;
        // Not in sight: a cover of ours may hide it. Where it was, the screen
        // still shows nothing but plain panel, so it is taken to be there still.
        const auto old = m_placements.constFind(key);
        if (old != m_placements.constEnd() && stillPlain(*old, look.regions))
            placements.insert(key, *old);
    }
}

bool PixelFrames::samePlaces(const QHash<QString, Placement> &a, const QHash<QString, Placement> &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto o = b.constFind(it.key());
        if (o == b.constEnd() || o->frame != it->frame || o->window != it->window)
            return false;
    }
    return true;
}

void PixelFrames::settle(const Look &look)
{
    const QHash<QString, Placement> seen = foundIn(look);
    const bool settled = m_seen && *m_seen == seen;
    m_seen = seen;
    if (!settled) {
        // Looked again in a moment; what stands meanwhile stays.
        m_confirmed = 0;
        if (m_rounds++ < maxRounds)
            m_again->start(settleMs);
        Q_EMIT lookEnded();
        return;
    }
    m_rounds = 0;
    if (m_confirmed < int(std::size(confirmMs)))
        m_again->start(confirmMs[m_confirmed++]);

    QHash<QString, Placement> placements = seen;
    keepUnseen(look, placements);
    const bool differs = !samePlaces(placements, m_placements);
    m_placements = std::move(placements);
    // Changed meanwhile: the readers read again, and that read looks again.
    if (differs || !m_current)
        Q_EMIT changed();
    Q_EMIT lookEnded();
}
