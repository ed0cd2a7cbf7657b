#include "MenuBarItemManager.h"

#include "Common/WorkspaceRefresh.h"

#include "MenuBarHider.h"
#include "MenuBarItem.h"

#include "platform/Platform.h"

#include <QCollator>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {
MenuBarItemManager *s_shared = nullptr;

// A child further than this from its bar's leading edge is not in the bar's row
// (a menu or a window the application parked beside it).
constexpr double maximumRowOffset = 60.0;

struct SymbolRow {
    QStringList matches;
    QString symbol;
};

// Held as UTF-16 so each substring search runs without converting its needle.
const QList<SymbolRow> &symbolTable()
{
    static const QList<SymbolRow> table = {
        {{u"wi-fi"_s, u"wifi"_s}, u"wifi"_s},
        {{u"battery"_s}, u"battery.100"_s},
        {{u"clock"_s, u"time"_s}, u"clock"_s},
        {{u"now playing"_s}, u"play.circle"_s},
        {{u"focus"_s}, u"moon.fill"_s},
        {{u"sound"_s, u"volume"_s, u"audio"_s}, u"speaker.wave.2"_s},
        {{u"airdrop"_s}, u"dot.radiowaves.left.and.right"_s},
        {{u"bluetooth"_s}, u"dot.radiowaves.left.and.right"_s},
        {{u"mirroring"_s}, u"rectangle.on.rectangle"_s},
        {{u"search"_s, u"spotlight"_s}, u"magnifyingglass"_s},
        {{u"siri"_s}, u"waveform"_s},
        {{u"keyboard"_s}, u"keyboard"_s},
        {{u"stage manager"_s}, u"rectangle.3.group"_s},
        {{u"brightness"_s, u"display"_s}, u"sun.max"_s},
        {{u"control center"_s}, u"switch.2"_s},
        {{u"notification"_s}, u"bell"_s},
        {{u"vpn"_s}, u"lock.shield"_s},
    };
    return table;
}

struct SymbolMatcher {
    struct Needle {
        QString text;
        qsizetype row;
    };
    QList<Needle> needles; // every match string, in table order
    std::array<QList<int>, 128> byFirstLetter; // needle indices by their first (ASCII) letter
};

const SymbolMatcher &symbolMatcher()
{
    static const SymbolMatcher matcher = [] {
        SymbolMatcher m;
        const auto &table = symbolTable();
        for (qsizetype row = 0; row < table.size(); ++row) {
            for (const auto &match : table.at(row).matches) {
                m.byFirstLetter[match.at(0).unicode()].append(int(m.needles.size()));
                m.needles.append({match, row});
            }
        }
        return m;
    }();
    return matcher;
}

template <typename T> std::optional<T> valueAttribute(const platform::ElementRef &element, const QString &attribute)
{
    if (!element)
        return std::nullopt;
    const auto value = platform::current().accessibility.copyAttributeValue(element, attribute);
    if (!value)
        return std::nullopt;
    const T *decoded = std::get_if<T>(&*value);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool isFinite(const platform::Point &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool isFinite(const platform::Size &s) { return std::isfinite(s.width) && std::isfinite(s.height); }

// Points and sizes: a value that is no number is as good as none.
template <typename T> std::optional<T> geometryAttribute(const platform::ElementRef &element, const QString &attribute)
{
    auto value = valueAttribute<T>(element, attribute);
    if (value && !isFinite(*value))
        return std::nullopt;
    return value;
}

std::optional<QString> nonEmptyText(const platform::ElementRef &element, const QString &attribute)
{
    auto text = valueAttribute<QString>(element, attribute);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// The titles one application's items have taken. An application has a handful of
// items, which a short list holds without a hash table's allocations; a peer
// that shows thousands still costs no more than hashing them.
class TitleSet {
public:
    // false when the title was already there.
    bool insert(const QString &title)
    {
        if (m_set.isEmpty()) {
            if (std::find(m_list.cbegin(), m_list.cend(), title) != m_list.cend())
                return false;
            if (m_list.size() < smallLimit) {
                m_list.append(title);
                return true;
            }
            for (const auto &t : std::as_const(m_list))
                m_set.insert(t);
            m_list.clear();
        }
        if (m_set.contains(title))
            return false;
        m_set.insert(title);
        return true;
    }

private:
    static constexpr qsizetype smallLimit = 16;
    QVarLengthArray<QString, smallLimit> m_list;
    QSet<QString> m_set;
};

// Stable, by application name, then title, both case-insensitive in the user's locale.
// `groupOf` gives each item's application (an index into `groupNames`). The
// applications are ranked by name once, so the collator compares titles only
// between items whose application names compare equal: a refresh sorts
// hundreds of items, most of them sharing their name with a few others.
void sortByNameAndTitle(QList<MenuBarItem> &items, const QList<int> &groupOf, const QStringList &groupNames)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    QList<int> byName(groupNames.size());
    std::iota(byName.begin(), byName.end(), 0);
    std::sort(byName.begin(), byName.end(),
        [&](int a, int b) { return collator.compare(groupNames.at(a), groupNames.at(b)) < 0; });
    QList<int> rankOf(groupNames.size());
    int rank = 0;
    for (qsizetype i = 0; i < byName.size(); ++i) {
        if (i > 0 && collator.compare(groupNames.at(byName.at(i - 1)), groupNames.at(byName.at(i))) != 0)
            ++rank;
        rankOf[byName.at(i)] = rank;
    }

    QList<std::pair<int, qsizetype>> order; // (rank, position in enumeration order)
    order.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        order.append({rankOf.at(groupOf.at(i)), i});
    std::stable_sort(order.begin(), order.end(), [&](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return collator.compare(items.at(a.second).title, items.at(b.second).title) < 0;
    });

    QList<MenuBarItem> sorted;
    sorted.reserve(items.size());
    for (const auto &entry : std::as_const(order))
        sorted.append(std::move(items[entry.second]));
    items = std::move(sorted);
}
} // namespace

MenuBarItemManager::MenuBarItemManager()
    : m_authorized(platform::current().accessibility.isProcessTrusted())
{ }

MenuBarItemManager &MenuBarItemManager::shared()
{
    if (!s_shared)
        s_shared = new MenuBarItemManager;
    return *s_shared;
}

void MenuBarItemManager::resetSharedForTesting() { delete std::exchange(s_shared, nullptr); }

void MenuBarItemManager::start()
{
    setAuthorized(platform::current().accessibility.isProcessTrusted());
    refresh();
    m_observers.append(refreshOnWorkspaceChanges(this));
    // The panel moves its items when one joins or goes: the covers must follow.
    platform::current().accessibility.addItemsObserver([manager = QPointer<MenuBarItemManager>(this)] {
        platform::current().mainQueue.async([manager] {
            if (manager)
                manager->refresh();
        });
    });
}

void MenuBarItemManager::refresh()
{
    auto &p = platform::current();
    setAuthorized(p.accessibility.isProcessTrusted());
    if (!m_authorized) {
        setItems({});
        MenuBarHider::shared().apply({}, std::nullopt);
        return;
    }

    const qint32 ownPid = p.process.processIdentifier();
    const QList<MenuBarItem> all = enumerate(true);
    QList<MenuBarItem> others;
    others.reserve(all.size());
    std::optional<platform::Rect> avoid;
    bool ownSeen = false;
    for (const auto &item : all) {
        if (item.pid != ownPid) {
            others.append(item);
        } else if (!ownSeen) {
            ownSeen = true;
            avoid = item.frame;
        }
    }
    setItems(std::move(others));
    MenuBarHider::shared().apply(m_items, avoid);
}

QList<MenuBarItem> MenuBarItemManager::enumerate(bool includeOwn)
{
    auto &p = platform::current();
    const qint32 ownPid = p.process.processIdentifier();

    QList<MenuBarItem> items;
    QList<int> groupOf; // per item: its application's index in groupNames
    QStringList groupNames; // per application that has a bar
    for (const auto &app : p.workspace.runningApplications()) {
        if (!app)
            continue;
        const qint32 pid = app->processIdentifier();
        if (!includeOwn && pid == ownPid)
            continue;

        const platform::ElementRef appElement = p.accessibility.createApplication(pid);
        const platform::ElementRef bar = extrasMenuBar(appElement);
        if (!bar)
            continue;
        const std::optional<platform::ElementList> kids = children(bar);
        if (!kids)
            continue;
        // An item whose own window cannot be read is measured against the application's bar, a horizontal
        // one at its position (or at y 0), so a panel at the foot of the screen keeps its items.
        const platform::Rect appBar(
            geometryAttribute<platform::Point>(bar, platform::Attribute::Position).value_or(platform::Point{}),
            platform::Size{});

        const std::optional<QString> localizedName = app->localizedName();
        const std::optional<QString> bundleId = app->bundleIdentifier();
        const QString appName = localizedName ? *localizedName : bundleId.value_or(QStringLiteral("Unknown"));

        const QString idPrefix = QString::number(pid) + QLatin1Char('-');
        const int group = int(groupNames.size());
        groupNames.append(appName);
        TitleSet titles;
        for (qsizetype i = 0; i < kids->size(); ++i) {
            const platform::ElementRef &child = kids->at(i);
            // A hole in the list keeps its index, as any other skipped child does.
            if (!child)
                continue;
            const auto position = pointAttribute(child, platform::Attribute::Position);
            const std::optional<platform::Rect> window = position ? windowFrame(child) : std::nullopt;
            if (position && !inBarRow(*position, window.value_or(appBar)))
                continue;

            QString title;
            if (auto description = nonEmptyText(child, platform::Attribute::Description))
                title = std::move(*description);
            else if (auto text = nonEmptyText(child, platform::Attribute::Title))
                title = std::move(*text);
            else
                title = localizedName.value_or(QStringLiteral("Item"));

            if (!titles.insert(title))
                continue;

            const auto size = sizeAttribute(child, platform::Attribute::Size);

            MenuBarItem item;
            item.id = idPrefix + QString::number(i);
            item.pid = pid;
            item.appName = appName;
            item.icon = icon(title, app);
            item.title = std::move(title);
            if (position && size)
                item.frame = platform::Rect(*position, *size);
            item.bar = window;
            item.element = child;
            items.append(std::move(item));
            groupOf.append(group);
        }
    }

    sortByNameAndTitle(items, groupOf, groupNames);
    return items;
}

platform::ElementRef MenuBarItemManager::extrasMenuBar(const platform::ElementRef &application)
{
    return valueAttribute<platform::ElementRef>(application, platform::Attribute::ExtrasMenuBar).value_or(nullptr);
}

std::optional<platform::ElementList> MenuBarItemManager::children(const platform::ElementRef &element)
{
    return valueAttribute<platform::ElementList>(element, platform::Attribute::Children);
}

std::optional<platform::Point> MenuBarItemManager::pointAttribute(
    const platform::ElementRef &element, const QString &attribute)
{
    return geometryAttribute<platform::Point>(element, attribute);
}

std::optional<platform::Size> MenuBarItemManager::sizeAttribute(
    const platform::ElementRef &element, const QString &attribute)
{
    return geometryAttribute<platform::Size>(element, attribute);
}

std::optional<platform::Rect> MenuBarItemManager::windowFrame(const platform::ElementRef &item)
{
    const platform::ElementRef window
        = valueAttribute<platform::ElementRef>(item, platform::Attribute::Window).value_or(nullptr);
    if (!window)
        return std::nullopt;
    const auto origin = pointAttribute(window, platform::Attribute::Position);
    const auto size = origin ? sizeAttribute(window, platform::Attribute::Size) : std::nullopt;
    if (!size || size->width < 0 || size->height < 0)
        return std::nullopt;
    return platform::Rect(*origin, *size);
}

bool MenuBarItemManager::inBarRow(const platform::Point &position, const platform::Rect &bar)
{
    const bool vertical = bar.height > bar.width;
    const double offset = vertical ? position.x - bar.x : position.y - bar.y;
    return offset <= maximumRowOffset;
}

std::optional<QString> MenuBarItemManager::symbolName(const QString &title)
{
    const QString normalized = normalizedTitle(title);
    // The first match string in table order wins, wherever it stands in the title:
    // look at each position only for the match strings that begin with its letter
    // and keep the earliest in the table.
    const SymbolMatcher &matcher = symbolMatcher();
    int best = std::numeric_limits<int>::max();
    const QStringView text(normalized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= matcher.byFirstLetter.size())
            continue;
        for (const int candidate : matcher.byFirstLetter[c]) {
            if (candidate < best && text.sliced(i).startsWith(matcher.needles.at(candidate).text))
                best = candidate;
        }
    }
    if (best == std::numeric_limits<int>::max())
        return std::nullopt;
    return symbolTable().at(matcher.needles.at(best).row).symbol;
}

platform::Image MenuBarItemManager::icon(const QString &title, const platform::ApplicationRef &app)
{
    auto &images = platform::current().images;
    if (const auto symbol = symbolName(title)) {
        if (auto image = images.systemSymbol(*symbol, title)) {
            image->setTemplate(true);
            return std::move(*image);
        }
    }
    if (app) {
        if (auto appIcon = app->icon())
            return std::move(*appIcon);
    }
    if (auto generic = images.genericApplicationIcon())
        return std::move(*generic);
    return images.emptyImage();
}

void MenuBarItemManager::setItems(QList<MenuBarItem> items)
{
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

void MenuBarItemManager::setAuthorized(bool authorized)
{
    m_authorized = authorized;
    Q_EMIT authorizedChanged();
}
