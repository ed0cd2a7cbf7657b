#include "PanelFrames.h"

#include "SniHost.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString componentInterface = QStringLiteral("org.a11y.atspi.Component");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString nullPath = QStringLiteral("/org/a11y/atspi/null");

constexpr quint32 rolePushButton = 43; // ATSPI_ROLE_PUSH_BUTTON
constexpr quint32 rolePanel = 39; // ATSPI_ROLE_PANEL
constexpr quint32 roleIcon = 26; // ATSPI_ROLE_ICON
constexpr int stateShowing = 25; // ATSPI_STATE_SHOWING
// Bounds on what one walk visits, so a huge or cyclic tree cannot run away.
constexpr int maxNodes = 3000;
constexpr int maxDepth = 40;
constexpr int maxIndexedChildren = 64;

struct Ref {
    QString service, path;
    QString id() const { return service + QLatin1Char(':') + path; }
};

bool validRef(const QString &service, const QString &path)
{
    return !service.isEmpty() && SniHost::isValidBusName(service) && SniHost::isValidObjectPath(path)
        && path != nullPath;
}

std::optional<Ref> readRef(const QDBusArgument &arg)
{
    if (arg.currentSignature() != QLatin1String("(so)"))
        return std::nullopt;
    QString service;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> service >> path;
    arg.endStructure();
    if (!validRef(service, path.path()))
        return std::nullopt;
    return Ref{service, path.path()};
}

bool isReply(const QDBusMessage &m, const char *signature)
{
    return m.type() == QDBusMessage::ReplyMessage && m.signature() == QLatin1String(signature)
        && !m.arguments().isEmpty();
}

// GetChildren: a(so). Null and malformed references are dropped.
QList<Ref> childrenOf(const QDBusMessage &reply)
{
    QList<Ref> refs;
    if (!isReply(reply, "a(so)"))
        return refs;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        if (auto r = readRef(arg))
            refs.append(*r);
        else
            break; // a reference we could not read leaves the stream unusable
    }
    arg.endArray();
    return refs;
}

std::optional<Ref> refOf(const QDBusMessage &reply)
{
    if (!isReply(reply, "(so)"))
        return std::nullopt;
    return readRef(reply.arguments().constFirst().value<QDBusArgument>());
}

QVariant propertyOf(const QDBusMessage &reply)
{
    if (!isReply(reply, "v"))
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QString textOf(const QDBusMessage &reply)
{
    const QVariant v = propertyOf(reply);
    return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

std::optional<platform::Rect> extentsOf(const QDBusMessage &reply)
{
    if (!isReply(reply, "(iiii)"))
        return std::nullopt;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    qint32 x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    // GTK reports a widget that is not shown at INT_MIN with a 1x1 size.
    if (w <= 1 || h <= 1 || x == INT_MIN || y == INT_MIN)
        return std::nullopt;
    return platform::Rect(x, y, w, h);
}

bool showingOf(const QDBusMessage &reply)
{
    if (!isReply(reply, "au"))
        return false;
    const QList<uint> words = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
    return !words.isEmpty() && (words.constFirst() & (1u << stateShowing));
}

QString preferredText(const SniItem &item)
{
    if (item.tooltipTitle && !item.tooltipTitle->isEmpty())
        return *item.tooltipTitle;
    return item.title.value_or(QString());
}

// The showing buttons of one container, in the panel's order, are laid out in
// that order along one axis: a check that the tree's order is the layout's.
bool inLayoutOrder(const QList<const PanelFrames::Button *> &buttons)
{
    auto increasing = [&](bool horizontal) {
        const PanelFrames::Button *last = nullptr;
        for (const auto *b : buttons) {
            if (!b->showing)
                continue;
            if (last) {
                const auto before
                    = horizontal ? std::pair(last->frame.x, last->frame.y) : std::pair(last->frame.y, last->frame.x);
                const auto now = horizontal ? std::pair(b->frame.x, b->frame.y) : std::pair(b->frame.y, b->frame.x);
                if (!(before < now))
                    return false;
            }
            last = b;
        }
        return true;
    };
    return increasing(true) || increasing(false);
}

using Button = PanelFrames::Button;

struct TextMatch {
    bool awaited = false; // an item with a text found no button: the panel may not have made it yet
    bool textless = false; // an item has no text to look for
};

// By text (lxqt-panel): a button whose name or description is the item's
// text, when neither the text nor the button can be mistaken for another.
TextMatch matchByText(
    const QList<const SniItem *> &loaded, const QList<Button> &buttons, QHash<QString, platform::Rect> *frames)
{
    TextMatch t;
    QHash<QString, int> textCount;
    for (const SniItem *item : loaded) {
        if (const QString text = preferredText(*item); !text.isEmpty())
            ++textCount[text];
    }
    for (const SniItem *item : loaded) {
        const QString text = preferredText(*item);
        if (text.isEmpty()) {
            t.textless = true;
            continue;
        }
        if (textCount.value(text) > 1)
            continue; // two items read the same: neither can be placed
        const Button *found = nullptr;
        int hits = 0;
        for (const Button &b : buttons) {
            if (b.name == text || b.description == text) {
                found = &b;
                ++hits;
            }
        }
        // A Passive item's button may be missing for good (the panel hides it).
        if (hits == 0 && item->status != QLatin1String("Passive"))
            t.awaited = true;
        else if (hits == 1 && found->showing)
            frames->insert(item->key(), found->frame);
    }
    return t;
}

bool isPassive(const SniItem *item) { return item->status == QLatin1String("Passive"); }

// The items with an id, in the panel's remembered order; absent when an item
// that is not Passive is not remembered yet (the panel has not taken it in).
std::optional<QList<const SniItem *>> inKnownOrder(const QList<const SniItem *> &loaded, const QStringList &knownIds)
{
    QList<const SniItem *> ordered;
    for (const SniItem *item : loaded) {
        if (!item->id || item->id->isEmpty())
            continue;
        if (!knownIds.contains(*item->id)) {
            if (isPassive(item))
                continue;
            return std::nullopt;
        }
        ordered.append(item);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
        [&](const SniItem *a, const SniItem *b) { return knownIds.indexOf(*a->id) < knownIds.indexOf(*b->id); });
    return ordered;
}

// The tray's row: the one container whose unnamed buttons are as many as the
// items, with or without the Passive ones; absent when none or two fit.
std::optional<QList<const Button *>> trayRow(const QList<Button> &buttons, qsizetype all, qsizetype shown)
{
    QHash<QString, QList<const Button *>> byContainer;
    QStringList containers;
    for (const Button &b : buttons) {
        if (!b.name.isEmpty() || !b.description.isEmpty())
            continue;
        if (!byContainer.contains(b.container))
            containers.append(b.container);
        byContainer[b.container].append(&b);
    }
    std::optional<QList<const Button *>> row;
    for (const QString &c : std::as_const(containers)) {
        const qsizetype size = byContainer[c].size();
        if (size != all && size != shown)
            continue;
        if (row)
            return std::nullopt; // two rows that fit: which is the tray is not told
        row = byContainer[c];
    }
    return row;
}

// By order (xfce4-panel): its buttons follow its remembered list of ids,
// the newest first. Items that share an id sit together in an order no
// reader can tell, so they get no frame. A Passive item may have no button
// at all (xfce4-panel makes none while it is Passive, and may not remember
// its id yet), or one that is not showing: the row is matched with and
// without the Passive items, and only one reading may fit.
void matchByOrder(const QList<const SniItem *> &loaded, const QList<Button> &buttons, const QStringList &knownIds,
    PanelFrames::Match *m)
{
    const auto ordered = inKnownOrder(loaded, knownIds);
    if (!ordered)
        return;
    QList<const SniItem *> shown;
    std::copy_if(ordered->cbegin(), ordered->cend(), std::back_inserter(shown),
        [](const SniItem *item) { return !isPassive(item); });
    const auto row = trayRow(buttons, ordered->size(), shown.size());
    if (!row || row->isEmpty() || !inLayoutOrder(*row))
        return;
    const QList<const SniItem *> &placed = row->size() == ordered->size() ? *ordered : shown;
    QHash<QString, int> idCount;
    for (const SniItem *item : placed)
        ++idCount[*item->id];
    for (int i = 0; i < placed.size(); ++i) {
        const Button *b = row->at(i);
        if (idCount.value(*placed[i]->id) == 1 && b->showing)
            m->frames.insert(placed[i]->key(), b->frame);
    }
    m->complete = true;
}

struct TreeNode {
    Ref ref;
    QString parent; // "bus:path" of the node it was found under
    bool application = false; // an application's root: its children are its top-level windows
    bool window = false; // a top-level window of an application
};

} // namespace

// One walk of a panel's tree, level by level, every node of a level asked at
// once; every call carries what is left of the walk's budget as its timeout.
// Nothing waits: each batch of calls is sent when the replies of the one
// before are in, and the walk ends by handing its result to PanelFrames. Only
// the first walk after start-up is waited for (drain()), so that the first
// enumeration, and with it the one-shot dumps, have frames.
class PanelFrames::Walker : public QObject {
public:
    using Replies = QList<QDBusMessage>;
    using Then = std::function<void(const Replies &)>;

    Walker(PanelFrames *frames, const QSet<qint32> &panelPids, const QList<Ref> &plugs, int budgetMs)
        : QObject(frames)
        , m_frames(frames)
        , m_bus(frames->m_a11y)
        , m_deadline(budgetMs)
        , m_shape(frames->m_shape)
        , m_panelPids(panelPids)
        , m_plugs(plugs)
    { }

    void start()
    {
        if (!m_bus.isConnected() && lookForBus())
            return;
        walk();
    }

    // Waits for the rest of the walk, each call bounded by what was left of
    // the budget when it was sent.
    void drain()
    {
        while (m_then) {
            for (QDBusPendingCall &c : m_calls)
                c.waitForFinished();
            deliver(m_serial);
        }
    }

private:
    void walk()
    {
        if (m_panelPids.isEmpty() || !m_bus.isConnected()) {
            finish();
            return;
        }
        readRoots();
    }

    // Joining the accessibility bus waits for its daemon's greeting, and Qt
    // has no asynchronous way to connect. The first walk, which start-up
    // waits for within its budget anyway, joins it here. A bus that comes
    // later (a session that starts at-spi after us, or restarts it) is
    // joined in the background; this walk goes on with the frames found
    // last. False when this walk asked nothing.
    bool lookForBus()
    {
        if (m_frames->m_looked || !m_frames->m_session.isConnected())
            return false;
        if (!m_frames->m_walkAwaited) {
            m_frames->joinInBackground();
            return false;
        }
        m_frames->m_looked = true;
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
            QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        // The launcher is activatable: asking must not start an accessibility bus in a session that runs none.
        get.setAutoStartService(false);
        send({m_frames->m_session.asyncCall(get, remaining())}, [this](const Replies &r) {
            if (m_frames->connectTo(r.constFirst()))
                m_bus = m_frames->m_a11y;
            walk();
        });
        return true;
    }

    // Sends `calls` at once; `then` gets their replies, in order, when all are in.
    void send(const QList<QDBusPendingCall> &calls, Then then)
    {
        const quint64 serial = ++m_serial;
        m_calls = calls;
        m_then = std::move(then);
        for (const QDBusPendingCall &c : calls) {
            auto *watcher = new QDBusPendingCallWatcher(c, this);
            connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, serial] {
                watcher->deleteLater();
                deliver(serial);
            });
        }
        if (calls.isEmpty())
            deliver(serial);
    }
    void deliver(quint64 serial)
    {
        // A batch that drain() has handed on already leaves its watchers behind.
        if (serial != m_serial || !m_then)
            return;
        Replies replies;
        for (const QDBusPendingCall &c : std::as_const(m_calls)) {
            if (!c.isFinished())
                return;
            replies.append(c.reply());
        }
        m_calls.clear();
        const Then then = std::exchange(m_then, nullptr);
        then(replies);
    }
    void finish()
    {
        m_result.services = m_services;
        m_frames->onWalkDone(this, m_result);
    }
    void outOfTime()
    {
        m_result.buttons.reset();
        m_result.retry = true;
        finish();
    }

    // The panel's applications on the bus, then the plugs that belong to the panel's processes.
    void readRoots()
    {
        send({call(registryService, rootPath, accessibleInterface, QStringLiteral("GetChildren"))},
            [this](const Replies &r) {
                const QList<Ref> apps = childrenOf(r.constFirst());
                const QList<Ref> roots = apps + m_plugs;
                QList<QDBusPendingCall> pids;
                for (const Ref &root : roots)
                    pids.append(call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
                        {root.service}));
                send(pids, [this, roots, appCount = apps.size()](const Replies &r) {
                    QList<TreeNode> level;
                    for (int i = 0; i < roots.size(); ++i) {
                        if (!isReply(r[i], "u")
                            || !m_panelPids.contains(qint32(r[i].arguments().constFirst().toUInt())))
                            continue;
                        if (remember(roots[i]))
                            level.append({roots[i], QString(), i < appCount});
                    }
                    if (std::none_of(level.cbegin(), level.cend(), [](const TreeNode &n) { return n.application; })) {
                        // Not on the bus: a toolkit registers its application a moment after it starts.
                        m_result.retry = true;
                        finish();
                        return;
                    }
                    readPrograms(level);
                });
            });
    }

    // xfce4-panel's buttons carry no text; its remembered order is asked for
    // now, beside the walk. Its settings daemon starts on demand, as for any
    // of the desktop's own programs.
    void readPrograms(const QList<TreeNode> &level)
    {
        QList<QDBusPendingCall> names;
        for (const TreeNode &n : level) {
            if (n.application)
                names.append(property(n.ref, QStringLiteral("Name")));
        }
        send(names, [this, level](const Replies &r) {
            const bool xfce = std::any_of(
                r.cbegin(), r.cend(), [](const QDBusMessage &m) { return textOf(m) == QLatin1String("xfce4-panel"); });
            if (xfce) {
                QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.xfce.Xfconf"),
                    QStringLiteral("/org/xfce/Xfconf"), QStringLiteral("org.xfce.Xfconf"),
                    QStringLiteral("GetAllProperties"));
                get << QStringLiteral("xfce4-panel") << QStringLiteral("/plugins");
                m_known = m_frames->m_session.asyncCall(get, remaining());
            }
            descend(level, 0);
        });
    }

    // The next level below `level`: its push buttons are kept (their children
    // are not walked), its top-level windows' extents too. Roles and children
    // only (Qt 6.4's bridge does not survive Properties.GetAll on its nodes).
    void descend(const QList<TreeNode> &level, int depth)
    {
        if (level.isEmpty() || depth >= maxDepth) {
            readButtons();
            return;
        }
        if (m_deadline.hasExpired()) {
            outOfTime();
            return;
        }
        QList<QDBusPendingCall> calls;
        for (const TreeNode &n : level) {
            m_services.insert(n.ref.service);
            calls.append(call(n.ref, accessibleInterface, QStringLiteral("GetRole")));
            calls.append(call(n.ref, accessibleInterface, QStringLiteral("GetChildren")));
            if (n.window)
                calls.append(call(n.ref, componentInterface, QStringLiteral("GetExtents"), {0u}));
        }
        send(calls, [this, level, depth](const Replies &r) {
            QList<TreeNode> next;
            QList<TreeNode> childless;
            QHash<QString, TreeNode> iconHolders; // a panel with one child, by that child's id
            int at = 0;
            for (const TreeNode &n : level) {
                const QDBusMessage &roleReply = r[at++];
                const QDBusMessage &children = r[at++];
                if (n.window) {
                    if (const auto f = extentsOf(r[at++]))
                        m_result.windows.append(*f);
                }
                const quint32 role = isReply(roleReply, "u") ? roleReply.arguments().constFirst().toUInt() : 0;
                if (m_shape == ItemShape::PushButton && role == rolePushButton) {
                    m_buttonNodes.append(n);
                    continue;
                }
                if (m_shape == ItemShape::IconPanel && role == roleIcon) {
                    // The icon's panel is the item; it was put aside one level up.
                    if (const auto holder = m_iconHolders.constFind(n.ref.id()); holder != m_iconHolders.cend())
                        m_buttonNodes.append(*holder);
                    continue;
                }
                const QList<Ref> kids = childrenOf(children);
                if (kids.isEmpty())
                    childless.append(n);
                if (m_shape == ItemShape::IconPanel && role == rolePanel && kids.size() == 1)
                    iconHolders.insert(kids.constFirst().id(), n);
                for (const Ref &k : kids)
                    add(k, n, &next);
            }
            m_iconHolders = iconHolders;
            indexedChildren(childless, next, depth);
        });
    }

    // GTK's socket for a plugin in another process lists no children but
    // counts one and hands it out by index: the plugin's own tree.
    void indexedChildren(const QList<TreeNode> &childless, const QList<TreeNode> &next, int depth)
    {
        if (childless.isEmpty()) {
            descend(next, depth + 1);
            return;
        }
        QList<QDBusPendingCall> counts;
        for (const TreeNode &n : childless)
            counts.append(property(n.ref, QStringLiteral("ChildCount")));
        send(counts, [this, childless, next, depth](const Replies &r) {
            QList<QDBusPendingCall> byIndex;
            QList<TreeNode> owners;
            for (int i = 0; i < childless.size(); ++i) {
                const QVariant v = propertyOf(r[i]);
                const int count = v.metaType().id() == QMetaType::Int ? std::min(v.toInt(), maxIndexedChildren) : 0;
                for (int k = 0; k < count; ++k) {
                    byIndex.append(
                        call(childless[i].ref, accessibleInterface, QStringLiteral("GetChildAtIndex"), {qint32(k)}));
                    owners.append(childless[i]);
                }
            }
            send(byIndex, [this, owners, next, depth](const Replies &r) {
                QList<TreeNode> level = next;
                for (int i = 0; i < r.size(); ++i) {
                    if (auto ref = refOf(r[i]))
                        add(*ref, owners[i], &level);
                }
                descend(level, depth + 1);
            });
        });
    }

    // Each button's texts, frame and whether it is showing, in the order found.
    void readButtons()
    {
        QList<QDBusPendingCall> calls;
        for (const TreeNode &n : std::as_const(m_buttonNodes)) {
            calls.append(call(n.ref, componentInterface, QStringLiteral("GetExtents"), {0u}));
            calls.append(property(n.ref, QStringLiteral("Name")));
            calls.append(property(n.ref, QStringLiteral("Description")));
            calls.append(call(n.ref, accessibleInterface, QStringLiteral("GetState")));
        }
        send(calls, [this](const Replies &r) {
            if (m_deadline.hasExpired()) {
                outOfTime();
                return;
            }
            QList<Button> buttons;
            for (qsizetype i = 0; i < m_buttonNodes.size(); ++i) {
                Button b;
                const auto f = extentsOf(r[4 * i]);
                b.name = textOf(r[4 * i + 1]);
                b.description = textOf(r[4 * i + 2]);
                b.container = m_buttonNodes[i].parent;
                b.showing = f && showingOf(r[4 * i + 3]);
                if (f)
                    b.frame = *f;
                buttons.append(b);
            }
            m_result.buttons = buttons;
            const bool unnamed = std::any_of(buttons.cbegin(), buttons.cend(),
                [](const Button &b) { return b.name.isEmpty() && b.description.isEmpty(); });
            if (!unnamed || !m_known) {
                finish();
                return;
            }
            send({*m_known}, [this](const Replies &r) {
                m_result.known = knownItemsFrom(r.constFirst());
                finish();
            });
        });
    }

    int remaining() const { return int(std::max<qint64>(1, m_deadline.remainingTime())); }
    QDBusPendingCall call(const QString &service, const QString &path, const QString &interface, const QString &member,
        const QVariantList &args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, member);
        m.setArguments(args);
        m.setAutoStartService(false);
        return m_bus.asyncCall(m, remaining());
    }
    QDBusPendingCall call(
        const Ref &node, const QString &interface, const QString &member, const QVariantList &args = {})
    {
        return call(node.service, node.path, interface, member, args);
    }
    QDBusPendingCall property(const Ref &node, const QString &name)
    {
        return call(node, propertiesInterface, QStringLiteral("Get"), {accessibleInterface, name});
    }
    // False for a node seen before, or once the walk has seen enough.
    bool remember(const Ref &r)
    {
        if (m_seen.size() >= maxNodes || m_seen.contains(r.id()))
            return false;
        m_seen.insert(r.id());
        return true;
    }
    void add(const Ref &r, const TreeNode &parent, QList<TreeNode> *next)
    {
        if (remember(r))
            next->append({r, parent.ref.id(), false, parent.application});
    }

    PanelFrames *m_frames;
    QDBusConnection m_bus;
    const QDeadlineTimer m_deadline;
    const ItemShape m_shape;
    QHash<QString, TreeNode> m_iconHolders; // from the level above
    const QSet<qint32> m_panelPids;
    const QList<Ref> m_plugs;
    QSet<QString> m_seen;
    QSet<QString> m_services; // the bus names the walk went through
    QList<TreeNode> m_buttonNodes;
    std::optional<QDBusPendingCall> m_known;
    Walk m_result;
    // The batch in flight.
    QList<QDBusPendingCall> m_calls;
    Then m_then;
    quint64 m_serial = 0;
};

PanelFrames::PanelFrames(const QDBusConnection &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_a11y(QString())
    , m_connectionName(QStringLiteral("lumarch-a11y-%1").arg(quintptr(this), 0, 16))
{
    m_askAgain = new QTimer(this);
    m_askAgain->setSingleShot(true);
    connect(m_askAgain, &QTimer::timeout, this, [this] {
        m_current = false;
        Q_EMIT changed();
    });
}

PanelFrames::Retry PanelFrames::retryAfter(qint64 lagMs, int attempt, bool missed)
{
    Retry r;
    if (lagMs < 0 || lagMs >= retryWindowMs)
        return r;
    r.nextPass = !missed || lagMs < quickRetryMs;
    const int delay = askAgainFirstMs << std::clamp(attempt - 1, 0, 4);
    r.askAgainMs = int(std::min<qint64>(std::min(delay, askAgainMostMs), retryWindowMs - lagMs));
    return r;
}

QHash<QString, PanelFrames::Placement> PanelFrames::keepMissed(
    const QHash<QString, Placement> &placed, const QHash<QString, Placement> &before, const QList<SniItem> &items)
{
    QHash<QString, Placement> kept = placed;
    for (const SniItem &item : items) {
        const QString key = item.key();
        if (const auto old = before.constFind(key); old != before.cend() && !kept.contains(key))
            kept.insert(key, *old);
    }
    return kept;
}

void PanelFrames::retryLater(bool missed)
{
    if (m_earlyWalks++ == 0)
        m_earlySince.start();
    const Retry r = retryAfter(m_earlySince.elapsed(), m_earlyWalks, missed);
    if (r.nextPass)
        endWithPass();
    if (r.askAgainMs && !m_askAgain->isActive())
        m_askAgain->start(*r.askAgainMs);
}

PanelFrames::~PanelFrames()
{
    delete m_walk; // before the bus its calls were made on goes
    if (m_a11y.isConnected())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void PanelFrames::invalidate()
{
    m_current = false;
    m_fresh.reset();
    m_applied.reset();
    m_earlyWalks = 0;
    ++m_generation;
    // A walk under way saw the panel before this change: it is done again.
    if (m_walk)
        m_walkStale = true;
    // A bus that was missing may have come since; one that is there stays.
    if (!m_a11y.isConnected() && !m_joining)
        m_looked = false;
}

std::optional<PanelFrames::Placement> PanelFrames::placement(const QString &itemKey) const
{
    const auto it = m_frames.constFind(itemKey);
    if (it == m_frames.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> PanelFrames::busAddress(const QDBusMessage &addressReply)
{
    if (!isReply(addressReply, "s"))
        return std::nullopt;
    QString address = addressReply.arguments().constFirst().toString();
    // Whoever owns the name hands out the address: only a local socket is taken.
    if (!address.startsWith(QLatin1String("unix:")) || address.size() > 1024)
        return std::nullopt;
    return address;
}

bool PanelFrames::connectTo(const QDBusMessage &addressReply)
{
    const auto address = busAddress(addressReply);
    if (!address)
        return false;
    // The one call here that waits: the accessibility bus daemon's greeting,
    // in the first walk, inside start-up's budget (see Walker::lookForBus()).
    m_a11y = QDBusConnection::connectToBus(*address, m_connectionName);
    if (!m_a11y.isConnected()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_a11y = QDBusConnection(QString());
        return false;
    }
    subscribe();
    return true;
}

void PanelFrames::joinInBackground()
{
    if (m_joining)
        return;
    m_looked = true;
    m_joining = true;
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    get.setAutoStartService(false);
    auto *asked = new QDBusPendingCallWatcher(m_session.asyncCall(get, laterWalkBudgetMs), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this, asked] {
        asked->deleteLater();
        const auto address = busAddress(asked->reply());
        if (!address) {
            m_joining = false;
            return;
        }
        // connectToBus() waits for the daemon's greeting, which Qt gives no
        // asynchronous form of: it runs on a pool thread, and its connection
        // comes back to this one. A daemon that never greets holds only that
        // thread.
        auto promise = std::make_shared<QPromise<QDBusConnection>>();
        auto *joined = new QFutureWatcher<QDBusConnection>(this);
        connect(joined, &QFutureWatcherBase::finished, this, [this, joined] {
            joined->deleteLater();
            m_joining = false;
            const QDBusConnection bus = joined->result();
            if (!bus.isConnected()) {
                QDBusConnection::disconnectFromBus(m_connectionName);
                return;
            }
            m_a11y = bus;
            subscribe();
            // The frames are read again, now with the panel's tree.
            invalidate();
            Q_EMIT changed();
        });
        joined->setFuture(promise->future());
        promise->start();
        QThreadPool::globalInstance()->start([promise, address = *address, name = m_connectionName] {
            promise->addResult(QDBusConnection::connectToBus(address, name));
            promise->finish();
        });
    });
}

void PanelFrames::subscribe()
{
    // Toolkits send tree events only while someone has registered for them
    // (a screen reader does). We do not register ourselves: every accessible
    // application on the desktop would then report each change. When they flow,
    // the panel's own events end a walk early; tray changes end it in any case.
    for (const char *member : {"ChildrenChanged", "BoundsChanged"})
        m_a11y.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QString::fromLatin1(member),
            this, SLOT(onTreeEvent(QDBusMessage)));
}

void PanelFrames::onTreeEvent(const QDBusMessage &event)
{
    if (!m_treeServices.contains(event.service()))
        return;
    m_current = false;
    Q_EMIT changed();
}

void PanelFrames::startWalk(const QSet<qint32> &panelPids)
{
    m_walkPids = panelPids;
    m_walkStale = false;
    // GTK's socket reads its plug's path once, when the plug's window appears,
    // and the plug sets it a moment after: on a busy machine xfce4-panel's
    // socket for its tray plugin misses it and stays empty for good, the
    // plugin's tree hanging off no node. The plugs name their trees on their X
    // windows too; those served by the panel's processes are walked from there.
    QList<Ref> plugs;
    if (m_plugPaths && !panelPids.isEmpty()) {
        for (const QByteArray &id : m_plugPaths()) {
            if (const auto r = plugRef(id))
                plugs.append(Ref{r->first, r->second});
        }
    }
    // The first walk, and one that redoes it, share one budget, which a refresh waits for.
    if (!m_walkedOnce)
        m_awaitUntil = QDeadlineTimer(walkBudgetMs);
    m_walkedOnce = true;
    m_walkAwaited = !m_awaitUntil.hasExpired();
    m_walk = new Walker(this, panelPids, plugs, m_walkAwaited ? int(m_awaitUntil.remainingTime()) : laterWalkBudgetMs);
    m_walk->start();
}

void PanelFrames::onWalkDone(Walker *walk, const Walk &result)
{
    if (walk != m_walk)
        return;
    m_walk = nullptr;
    walk->deleteLater(); // it is still on the stack
    if (m_walkStale && m_staleWalks < maxStaleWalks) {
        // The panel changed while it was walked. A panel that keeps changing
        // gets its latest walk's frames all the same, every few walks.
        ++m_staleWalks;
        startWalk(m_walkPids);
        return;
    }
    m_staleWalks = 0;
    m_walkStale = false;
    if (!m_applying && m_applied && result == *m_applied) {
        // Nothing new to read. A walk that came too early and came so again
        // counts as such, and the next one waits for its turn.
        if (m_appliedShort)
            retryLater(result.retry);
        return;
    }
    m_fresh = result;
    if (m_applying)
        return;
    // The readers come back for the frames.
    m_current = false;
    Q_EMIT changed();
}

void PanelFrames::prefetch(const QSet<qint32> &panelPids)
{
    if (m_current || m_fresh || m_walk)
        return;
    m_applying = true;
    startWalk(panelPids);
    // The first walk runs to its end here, while the items' first calls are
    // out: its batches go only as their replies are handled, which nothing
    // does while those calls are waited for.
    while (m_walk && m_walkAwaited)
        m_walk->drain();
    m_applying = false;
}

void PanelFrames::refresh(const QList<SniItem> &items, const QSet<qint32> &panelPids, const QList<PanelWindow> &panels)
{
    m_current = true; // until a change, also when there is nothing to read
    m_applying = true;
    if (!m_fresh && !m_walk)
        startWalk(panelPids);
    while (m_walk && m_walkAwaited)
        m_walk->drain();
    m_applying = false;
    if (!m_fresh) {
        // A walk is under way: the frames stay as they were until it is in.
        return;
    }
    ++m_generation;
    const Walk tree = std::move(*m_fresh);
    m_fresh.reset();
    m_applied = tree;
    m_appliedShort = true;
    if (tree.retry) {
        // A panel busy for a moment, or not yet on the bus, is asked again
        // soon; one that keeps missing only after the tray changes. What the
        // last walk that came through found stands meanwhile.
        retryLater(true);
        return;
    }
    const QHash<QString, Placement> before = std::exchange(m_frames, {});
    m_treeServices = tree.services;
    if (!tree.buttons) {
        m_appliedShort = false;
        return;
    }
    Match m = match(items, *tree.buttons, tree.known);
    // Without a ratio no frame is known in device pixels: none is given.
    const auto ratio = scaleRatio(tree.windows, panels);
    bool placedAll = true;
    for (auto it = m.frames.cbegin(); it != m.frames.cend(); ++it) {
        const auto p = ratio ? place(*it, *ratio, panels) : std::nullopt;
        if (p)
            m_frames.insert(it.key(), *p);
        placedAll = placedAll && p;
    }
    // An incomplete match is good for the reads of this pass (an enumeration
    // reads every item); the next pass walks again, when the panel may have
    // caught up with a new item. So is a button that lies in no panel window:
    // a panel that has just moved its window tells its tree a moment later.
    // A panel that never catches up (it refuses an item we list) is left
    // alone after a while, until the tray changes.
    // xfce4-panel makes its row of buttons anew when an item comes: a walk in
    // the middle of that finds the row short, or the new id not remembered
    // yet, and places nobody. While the panel is given time to catch up, the
    // items placed before stay where they were.
    const bool whole = m.complete && placedAll;
    if (!whole && (m_earlyWalks == 0 || m_earlySince.elapsed() < retryWindowMs))
        m_frames = keepMissed(m_frames, before, items);
    if (whole) {
        m_appliedShort = false;
        m_earlyWalks = 0;
        m_askAgain->stop();
    } else {
        retryLater(false);
    }
}

void PanelFrames::endWithPass()
{
    const quint64 generation = ++m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            m_current = false;
    });
}

std::optional<std::pair<QString, QString>> PanelFrames::plugRef(const QByteArray &id)
{
    // The bridge writes the bus name, a colon and the object path; the name
    // itself holds colons, the path none.
    const QString text = QString::fromLatin1(id);
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    const QString service = text.left(colon), path = text.mid(colon + 1);
    if (!validRef(service, path))
        return std::nullopt;
    return std::pair(service, path);
}

std::optional<QStringList> PanelFrames::knownItemsFrom(const QDBusMessage &reply)
{
    if (!isReply(reply, "a{sv}"))
        return std::nullopt;
    const QVariantMap map = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    std::optional<QStringList> found;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.key().endsWith(QLatin1String("/known-items")))
            continue;
        if (found)
            return std::nullopt; // two trays: which one shows which item is not told
        QStringList names;
        const QVariant &v = it.value();
        if (v.metaType().id() == QMetaType::QStringList) {
            names = v.toStringList();
        } else if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const QDBusArgument arg = v.value<QDBusArgument>();
            if (arg.currentSignature() == QLatin1String("av")) {
                arg.beginArray();
                while (!arg.atEnd()) {
                    QDBusVariant element;
                    arg >> element;
                    if (element.variant().metaType().id() != QMetaType::QString)
                        return std::nullopt;
                    names.append(element.variant().toString());
                }
                arg.endArray();
            } else if (arg.currentSignature() == QLatin1String("as")) {
                arg >> names;
            } else {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        found = names;
    }
    return found;
}

PanelFrames::Match PanelFrames::match(
    const QList<SniItem> &items, const QList<Button> &buttons, const std::optional<QStringList> &knownIds)
{
    Match m;
    QList<const SniItem *> loaded;
    for (const SniItem &item : items) {
        if (item.loaded) // the panel has no more of an item than we do
            loaded.append(&item);
    }
    const TextMatch byText = matchByText(loaded, buttons, &m.frames);
    if (!knownIds) {
        // An item without any text cannot be told by a later walk either.
        m.complete = !byText.awaited;
        return m;
    }
    if (!byText.awaited && !byText.textless) {
        m.complete = true;
        return m;
    }
    matchByOrder(loaded, buttons, *knownIds, &m);
    return m;
}

std::optional<double> PanelFrames::scaleRatio(
    const QList<platform::Rect> &treeWindows, const QList<PanelWindow> &panels)
{
    constexpr double slack = 2.0; // device pixels: a toolkit rounds logical extents
    std::optional<double> found;
    for (const platform::Rect &t : treeWindows) {
        if (t.width <= 0 || t.height <= 0)
            continue;
        for (const PanelWindow &p : panels) {
            const double r = p.frame.width / t.width;
            if (!(r > 0) || std::abs(p.frame.height - t.height * r) > slack || std::abs(p.frame.x - t.x * r) > slack
                || std::abs(p.frame.y - t.y * r) > slack)
                continue;
            if (found && std::abs(*found - r) > 0.01)
                return std::nullopt; // two scales at once: which one a button has is not told
            found = r;
        }
    }
    return found;
}

std::optional<PanelFrames::Placement> PanelFrames::place(
    const platform::Rect &treeFrame, double ratio, const QList<PanelWindow> &panels)
{
    constexpr double slack = 2.0;
    const platform::Rect f(std::round(treeFrame.x * ratio), std::round(treeFrame.y * ratio),
        std::round(treeFrame.width * ratio), std::round(treeFrame.height * ratio));
    for (const PanelWindow &p : panels) {
        if (f.minX() >= p.frame.minX() - slack && f.maxX() <= p.frame.maxX() + slack
            && f.minY() >= p.frame.minY() - slack && f.maxY() <= p.frame.maxY() + slack)
            return Placement{f, p.window};
    }
    return std::nullopt;
}
