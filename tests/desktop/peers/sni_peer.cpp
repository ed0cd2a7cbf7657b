// A test peer serving StatusNotifierItems on the session bus.
//
//   lumarch-test-sni-peer [--mode good|hung|malformed|vanish] [--title T] [--tooltip T]
//                         [--id ID] [--count N] [--no-methods] [--menu] [--well-known]
//                         [--status Active|Passive|NeedsAttention] [--colour RRGGBB]
//                         [--delay MS] [--signal-rate N] [--huge] [--name NAME [--replace]]
//                         [--hold Activate,ContextMenu,GetLayout,IconPixmap [--hold-ms MS]]
//
// Each item has its own bus connection and registers its unique name with the
// watcher (with --well-known, a name "org.kde.StatusNotifierItem-PID-N" it owns,
// as Qt and KDE applications do). The peer prints "ready <name>..." once every item is registered,
// "activate <x> <y> <title>", "contextmenu <x> <y> <title>", "getlayout <caller>" and
// "menu-event <id> <event>" when it is called, and reads lines on stdin:
//   "title <new title>"   the first item's title changes and NewTitle is emitted
//   "burst <n> <title>"   the same, then NewTitle, NewIcon and NewToolTip n times at once
//   "count <name>"        prints "getall <n> signals <m>": the GetAll calls its items
//                         have had from that bus name, and the change signals sent
//   "pixmaps <name>"      prints "pixmaps <n>": the Get calls of a *Pixmap property
//                         its items have had from that bus name
//   "answer ok|error"     answers the calls --hold holds, as usual or with an
//                         error, and prints "answered <n>"
//   hung:      never answers a call on its item
//   malformed: answers GetAll with every property of the wrong type
//   vanish:    exits when anyone but the panel asks for its properties, before answering
//   --no-methods: Activate and ContextMenu answer UnknownMethod, as ayatana items do
//   --hold:    calls of these members are printed on arrival and left unanswered
//              until stdin says "answer"; a property named there (IconPixmap) has its
//              Get calls left unanswered the same way, without a line
//   --hold-ms: held calls are answered by the peer itself that many ms after
//              they came, as a busy application would, and not kept for "answer"
//   --menu:    serves a com.canonical.dbusmenu menu ("Open", "Quit") at /Menu
//   --colour:  an icon of that one colour (IconPixmap), so a test can find it on the screen
//   stdin "status S" changes the Status and sends NewStatus
//   stdin "menu A,B,..." makes the menu's entries A, B, ... (none for "menu"), sends LayoutUpdated;
//   each GetLayout prints "menu-layout <revision>"
//   --delay:   answers each call that many milliseconds late
//   --signal-rate: emits NewIcon, NewTitle and NewStatus in turn, N a second
//   --huge:    a 61 MiB IconPixmap and a 100 KB title (until "title" changes it)
//   --name:    one item under this well-known name, which it lets others take over;
//              with --replace it takes the name over from whoever has it and
//              registers nothing (the watcher already lists the name)

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

struct IconPixmap {
    int width = 0, height = 0;
    QByteArray bytes;
};
struct ToolTip {
    QString icon;
    QList<IconPixmap> pixmaps;
    QString title, text;
};

QDBusArgument &operator<<(QDBusArgument &a, const IconPixmap &p)
{
    a.beginStructure();
    a << p.width << p.height << p.bytes;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, IconPixmap &p)
{
    a.beginStructure();
    a >> p.width >> p.height >> p.bytes;
    a.endStructure();
    return a;
}
QDBusArgument &operator<<(QDBusArgument &a, const ToolTip &t)
{
    a.beginStructure();
    a << t.icon << t.pixmaps << t.title << t.text;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, ToolTip &t)
{
    a.beginStructure();
    a >> t.icon >> t.pixmaps >> t.title >> t.text;
    a.endStructure();
    return a;
}

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace
Q_DECLARE_METATYPE(IconPixmap)
Q_DECLARE_METATYPE(ToolTip)

namespace {

struct Options {
    QString mode = QStringLiteral("good");
    QString title, tooltip;
    QString id = QStringLiteral("lumarch-test-peer");
    bool methods = true;
    bool menu = false;
    bool wellKnown = false;
    QString status = QStringLiteral("Active");
    std::optional<quint32> colour; // 0xRRGGBB
    int delayMs = 0;
    bool huge = false;
};

QHash<QString, int> getAllBy; // callers' unique names
QHash<QString, int> pixmapsBy;
int signalsSent = 0;

// Members whose calls wait for "answer", and the calls waiting, each with the
// answer that "answer ok" gives.
QStringList holdMembers;
int holdMs = 0; // with --hold-ms, held calls answer by themselves that much later
struct Held {
    QDBusMessage call;
    QDBusConnection bus;
    std::function<QDBusMessage()> reply;
};
QList<Held> held;

// Sends `reply()` now, or keeps the call for "answer" when what it asks for is
// held: its member, or for a Get the property it names.
void respond(const QDBusMessage &call, const QDBusConnection &bus, std::function<QDBusMessage()> reply,
    const QString &asked = QString())
{
    if (holdMembers.contains(asked.isEmpty() ? call.member() : asked)) {
        if (holdMs > 0) {
            QTimer::singleShot(holdMs, [bus, reply = std::move(reply)] { bus.send(reply()); });
            return;
        }
        held.append({call, bus, std::move(reply)});
        return;
    }
    bus.send(reply());
}

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");

QString watcherOwner(const QDBusConnection &bus)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetNameOwner"));
    m << QStringLiteral("org.kde.StatusNotifierWatcher");
    const QDBusMessage r = bus.call(m, QDBus::Block, 25000);
    return r.type() == QDBusMessage::ReplyMessage ? r.arguments().value(0).toString() : QString();
}

// Owns `name`, letting a later peer take it over; with `replace`, takes it from its owner.
bool ownName(QDBusConnection &bus, const QString &name, bool replace)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    // DBUS_NAME_FLAG_ALLOW_REPLACEMENT 1, REPLACE_EXISTING 2, DO_NOT_QUEUE 4
    m << name << quint32(1 | 4 | (replace ? 2 : 0));
    const QDBusMessage r = bus.call(m, QDBus::Block, 25000);
    // 1: primary owner now
    return r.type() == QDBusMessage::ReplyMessage && r.arguments().value(0).toUInt() == 1;
}

class Item : public QDBusVirtualObject {
public:
    Item(const Options &o, QString title, QDBusConnection bus)
        : m_options(o)
        , m_title(o.huge ? QString(100 * 1024, QLatin1Char('T')) : std::move(title))
        , m_bus(std::move(bus))
    { }

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierItem\"/>");
    }

    QVariantMap properties() const
    {
        QVariantMap m;
        if (m_options.mode == QLatin1String("malformed")) {
            m.insert(QStringLiteral("Title"), 42);
            m.insert(QStringLiteral("Id"), 7u);
            m.insert(QStringLiteral("Status"), true);
            m.insert(QStringLiteral("ToolTip"), QStringLiteral("not a struct"));
            m.insert(QStringLiteral("WindowId"), QStringLiteral("x"));
            m.insert(QStringLiteral("Menu"), QStringLiteral("/Menu"));
            m.insert(QStringLiteral("ItemIsMenu"), QStringLiteral("yes"));
            m.insert(QStringLiteral("Category"), QVariant::fromValue(QDBusObjectPath("/x")));
            return m;
        }
        m.insert(QStringLiteral("Category"), QStringLiteral("ApplicationStatus"));
        m.insert(QStringLiteral("Id"), m_options.id);
        m.insert(QStringLiteral("Title"), m_title);
        if (m_options.huge) {
            // 4000 x 4000 ARGB32: far over anything a tray draws.
            static const QByteArray pixels(4000 * 4000 * 4, char(0x7f));
            QList<IconPixmap> icon{{4000, 4000, pixels}};
            m.insert(QStringLiteral("IconPixmap"), QVariant::fromValue(icon));
        }
        m.insert(QStringLiteral("Status"), m_status);
        m.insert(QStringLiteral("WindowId"), 0);
        if (m_options.colour) {
            IconPixmap p;
            p.width = p.height = 22;
            for (int i = 0; i < p.width * p.height; ++i) {
                const quint32 c = *m_options.colour; // ARGB32, network byte order, opaque
                const char argb[4] = {char(0xff), char(c >> 16), char(c >> 8), char(c)};
                p.bytes.append(argb, 4);
            }
            m.insert(QStringLiteral("IconName"), QString());
            m.insert(QStringLiteral("IconPixmap"), QVariant::fromValue(QList<IconPixmap>{p}));
        } else {
            m.insert(QStringLiteral("IconName"), QStringLiteral("dialog-information"));
        }
        m.insert(QStringLiteral("ItemIsMenu"), false);
        m.insert(
            QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(m_options.menu ? "/Menu" : "/NO_DBUSMENU")));
        ToolTip tip;
        tip.title = m_options.tooltip;
        m.insert(QStringLiteral("ToolTip"), QVariant::fromValue(tip));
        return m;
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")
            && message.member() == QLatin1String("GetAll"))
            ++getAllBy[message.service()];
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")
            && message.member() == QLatin1String("Get") && message.arguments().size() == 2
            && message.arguments().at(1).toString().endsWith(QLatin1String("Pixmap")))
            ++pixmapsBy[message.service()];
        if (m_options.mode == QLatin1String("hung"))
            return true; // taken, never answered
        if (m_options.delayMs > 0) {
            // Answered later from the event loop, as a busy application would.
            QTimer::singleShot(m_options.delayMs, [this, message, connection] { answer(message, connection); });
            return true;
        }
        return answer(message, connection);
    }

    bool answer(const QDBusMessage &message, const QDBusConnection &connection)
    {
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            // The panel that hosts the item asks first and gets its answer; anyone
            // else asking finds the peer gone in the middle of the call.
            if (m_options.mode == QLatin1String("vanish") && message.service() != watcherOwner(connection))
                ::_exit(0);
            if (member == QLatin1String("GetAll")) {
                connection.send(message.createReply(QVariant::fromValue(properties())));
                return true;
            }
            if (member == QLatin1String("Get") && message.arguments().size() == 2) {
                const QString property = message.arguments().at(1).toString();
                const QVariant v = properties().value(property);
                auto reply = [message, v] {
                    return v.isValid()
                        ? message.createReply(QVariant::fromValue(QDBusVariant(v)))
                        : message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property"));
                };
                respond(message, connection, reply, property);
                return true;
            }
            return false;
        }
        if (message.interface() == itemInterface) {
            const QList<QVariant> args = message.arguments();
            const QString xy = args.size() == 2 ? args.at(0).toString() + QLatin1Char(' ') + args.at(1).toString()
                                                : QStringLiteral("? ?");
            if (member == QLatin1String("Activate"))
                say(QStringLiteral("activate %1 %2").arg(xy, m_title));
            else if (member == QLatin1String("ContextMenu"))
                say(QStringLiteral("contextmenu %1 %2").arg(xy, m_title));
            else if (member != QLatin1String("SecondaryActivate") && member != QLatin1String("Scroll"))
                return false;
            const bool methods = m_options.methods;
            respond(message, connection, [message, methods] {
                return methods ? message.createReply()
                               : message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here"));
            });
            return true;
        }
        return false;
    }

    void setStatus(const QString &status)
    {
        m_status = status;
        QDBusMessage m = QDBusMessage::createSignal(
            QStringLiteral("/StatusNotifierItem"), itemInterface, QStringLiteral("NewStatus"));
        m << status;
        m_bus.send(m);
    }

    void setTitle(const QString &title)
    {
        m_title = title;
        emitSignal("NewTitle");
    }

    void emitSignal(const char *name)
    {
        ++signalsSent;
        m_bus.send(QDBusMessage::createSignal(
            QStringLiteral("/StatusNotifierItem"), itemInterface, QString::fromLatin1(name)));
    }

private:
    Options m_options;
    QString m_status = m_options.status;
    QString m_title;
    QDBusConnection m_bus;
};

// The menu: id 0 is the root, 1 "Open", 2 a separator, 3 "_Quit"; or the
// entries last set, ids from 1.
class Menu : public QDBusVirtualObject {
public:
    void setEntries(const QStringList &labels, QDBusConnection bus)
    {
        m_labels = labels;
        ++m_revision;
        QDBusMessage changed = QDBusMessage::createSignal(
            QStringLiteral("/Menu"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("LayoutUpdated"));
        changed << m_revision << 0;
        bus.send(changed);
    }
    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"com.canonical.dbusmenu\"/>");
    }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("com.canonical.dbusmenu"))
            return false;
        const QString member = message.member();
        if (member == QLatin1String("AboutToShow")) {
            connection.send(message.createReply(false));
            return true;
        }
        if (member == QLatin1String("Event")) {
            const QList<QVariant> a = message.arguments();
            if (a.size() >= 2)
                say(QStringLiteral("menu-event %1 %2").arg(a.at(0).toInt()).arg(a.at(1).toString()));
            connection.send(message.createReply());
            return true;
        }
        if (member != QLatin1String("GetLayout"))
            return false;
        say(QStringLiteral("getlayout ") + message.service());
        say(QStringLiteral("menu-layout %1").arg(m_revision));
        respond(message, connection, [this, message] { return layoutReply(message); });
        return true;
    }

private:
    QDBusMessage layoutReply(const QDBusMessage &message) const
    {
        QDBusArgument layout;
        auto entry = [](QDBusArgument &arg, int id, const QVariantMap &props) {
            arg.beginStructure();
            arg << id << props;
            arg.beginArray(qMetaTypeId<QDBusVariant>());
            arg.endArray();
            arg.endStructure();
        };
        layout.beginStructure();
        layout << 0 << QVariantMap{{QStringLiteral("children-display"), QStringLiteral("submenu")}};
        layout.beginArray(qMetaTypeId<QDBusVariant>());
        QList<std::pair<int, QVariantMap>> children{
            {1, {{QStringLiteral("label"), QStringLiteral("Open")}}},
            {2, {{QStringLiteral("type"), QStringLiteral("separator")}}},
            {3, {{QStringLiteral("label"), QStringLiteral("_Quit")}}},
        };
        if (m_labels) {
            children.clear();
            for (int i = 0; i < m_labels->size(); ++i)
                children.append({i + 1, {{QStringLiteral("label"), m_labels->at(i)}}});
        }
        for (const auto &[id, props] : children) {
            QDBusArgument child;
            entry(child, id, props);
            layout << QDBusVariant(QVariant::fromValue(child));
        }
        layout.endArray();
        layout.endStructure();
        QDBusMessage reply = message.createReply();
        reply << m_revision << QVariant::fromValue(layout);
        return reply;
    }

private:
    std::optional<QStringList> m_labels;
    uint m_revision = 1;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<IconPixmap>();
    qDBusRegisterMetaType<QList<IconPixmap>>();
    qDBusRegisterMetaType<ToolTip>();

    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("mode"), QStringLiteral("good, hung, malformed or vanish"),
                           QStringLiteral("mode"), QStringLiteral("good")},
        {QStringLiteral("title"), QStringLiteral("the Title"), QStringLiteral("title"), QStringLiteral("Peer")},
        {QStringLiteral("tooltip"), QStringLiteral("the tooltip title"), QStringLiteral("text")},
        {QStringLiteral("id"), QStringLiteral("the Id (panels order and remember items by it)"), QStringLiteral("id"),
            QStringLiteral("lumarch-test-peer")},
        {QStringLiteral("count"), QStringLiteral("items"), QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("no-methods"), QStringLiteral("Activate and ContextMenu fail")},
        {QStringLiteral("menu"), QStringLiteral("serve a dbusmenu")},
        {QStringLiteral("well-known"), QStringLiteral("register a well-known name, not the unique one")},
        {QStringLiteral("status"), QStringLiteral("the Status"), QStringLiteral("status"), QStringLiteral("Active")},
        {QStringLiteral("colour"), QStringLiteral("an icon of one colour"), QStringLiteral("RRGGBB")},

        {QStringLiteral("delay"), QStringLiteral("answer late"), QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("signal-rate"), QStringLiteral("change signals a second"), QStringLiteral("n"),
            QStringLiteral("0")},
        {QStringLiteral("huge"), QStringLiteral("an oversized pixmap and title")},
        {QStringLiteral("name"), QStringLiteral("serve one item under this name"), QStringLiteral("name")},
        {QStringLiteral("replace"), QStringLiteral("take --name over")},
        {QStringLiteral("hold"), QStringLiteral("leave calls of these members unanswered until told"),
            QStringLiteral("members")},
        {QStringLiteral("hold-ms"), QStringLiteral("answer held member calls by themselves that much later"),
            QStringLiteral("ms"), QStringLiteral("0")}});
    parser.process(app);
    Options o;
    o.mode = parser.value(QStringLiteral("mode"));
    o.title = parser.value(QStringLiteral("title"));
    o.tooltip = parser.value(QStringLiteral("tooltip"));
    o.id = parser.value(QStringLiteral("id"));
    o.methods = !parser.isSet(QStringLiteral("no-methods"));
    o.menu = parser.isSet(QStringLiteral("menu"));
    o.wellKnown = parser.isSet(QStringLiteral("well-known"));
    o.status = parser.value(QStringLiteral("status"));
    if (parser.isSet(QStringLiteral("colour"))) {
        bool ok = false;
        const uint rgb = parser.value(QStringLiteral("colour")).toUInt(&ok, 16);
        if (ok && rgb <= 0xffffffu)
            o.colour = quint32(rgb);
    }
    o.delayMs = std::clamp(parser.value(QStringLiteral("delay")).toInt(), 0, 60000);
    o.huge = parser.isSet(QStringLiteral("huge"));
    holdMembers = parser.value(QStringLiteral("hold")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    holdMs = std::clamp(parser.value(QStringLiteral("hold-ms")).toInt(), 0, 60000);
    const QString fixedName = parser.value(QStringLiteral("name"));
    const bool replace = parser.isSet(QStringLiteral("replace"));
    const int rate = std::clamp(parser.value(QStringLiteral("signal-rate")).toInt(), 0, 1000);
    const int count = fixedName.isEmpty() ? std::clamp(parser.value(QStringLiteral("count")).toInt(), 1, 200) : 1;

    QList<Item *> items;
    QStringList names;
    Menu menu;
    QList<QDBusConnection> buses;
    for (int i = 0; i < count; ++i) {
        QDBusConnection bus
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("item-%1").arg(i));
        if (!bus.isConnected()) {
            std::fputs("sni-peer: no session bus\n", stderr);
            return 1;
        }
        buses.append(bus);
        const QString title = count == 1 ? o.title : QStringLiteral("%1 %2").arg(o.title).arg(i);
        auto *item = new Item(o, title, bus);
        bus.registerVirtualObject(QStringLiteral("/StatusNotifierItem"), item);
        if (o.menu)
            bus.registerVirtualObject(QStringLiteral("/Menu"), &menu);
        QDBusMessage reg = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
            QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.kde.StatusNotifierWatcher"),
            QStringLiteral("RegisterStatusNotifierItem"));
        QString name = bus.baseService();
        if (!fixedName.isEmpty()) {
            if (!ownName(bus, fixedName, replace)) {
                std::fprintf(stderr, "sni-peer: cannot own %s\n", qPrintable(fixedName));
                return 1;
            }
            name = fixedName;
            if (replace) {
                items.append(item);
                names.append(name);
                continue;
            }
        } else if (o.wellKnown) {
            name
                = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(i + 1);
            if (!bus.registerService(name)) {
                std::fprintf(stderr, "sni-peer: cannot own %s\n", qPrintable(name));
                return 1;
            }
        }
        reg << name;
        // The bus's own default bound: a panel still busy with an earlier peer's
        // megabytes answers late on a loaded machine.
        const QDBusMessage answer = bus.call(reg, QDBus::Block, 25000);
        if (answer.type() != QDBusMessage::ReplyMessage) {
            std::fprintf(stderr, "sni-peer: the watcher refused: %s\n", qPrintable(answer.errorMessage()));
            return 1;
        }
        items.append(item);
        names.append(name);
    }
    say(QStringLiteral("ready ") + names.join(QLatin1Char(' ')));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[512];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        const QString text = QString::fromUtf8(line, n).trimmed();
        if (text.startsWith(QLatin1String("title "))) {
            items.first()->setTitle(text.mid(6));
        } else if (text.startsWith(QLatin1String("status "))) {
            items.first()->setStatus(text.mid(7));
        } else if (text.startsWith(QLatin1String("burst "))) {
            const QStringList parts = text.split(QLatin1Char(' '));
            items.first()->setTitle(parts.mid(2).join(QLatin1Char(' ')));
            for (int i = 0; i < parts.value(1).toInt(); ++i) {
                for (const char *change : {"NewTitle", "NewIcon", "NewToolTip"})
                    items.first()->emitSignal(change);
            }
        } else if (text.startsWith(QLatin1String("answer "))) {
            const bool ok = text.mid(7) == QLatin1String("ok");
            const QList<Held> now = std::exchange(held, {});
            for (const Held &h : now) {
                h.bus.send(
                    ok ? h.reply() : h.call.createErrorReply(QDBusError::Failed, QStringLiteral("held, then refused")));
            }
            say(QStringLiteral("answered %1").arg(now.size()));
        } else if (text == QLatin1String("menu") || text.startsWith(QLatin1String("menu "))) {
            const QString labels = text.mid(5);
            if (!buses.isEmpty())
                menu.setEntries(labels.isEmpty() ? QStringList() : labels.split(QLatin1Char(',')), buses.first());
        } else if (text.startsWith(QLatin1String("count "))) {
            say(QStringLiteral("getall %1 signals %2").arg(getAllBy.value(text.mid(6))).arg(signalsSent));
        } else if (text.startsWith(QLatin1String("pixmaps "))) {
            say(QStringLiteral("pixmaps %1").arg(pixmapsBy.value(text.mid(8))));
        }
    });
    QTimer flood;
    if (rate > 0) {
        int turn = 0;
        QObject::connect(&flood, &QTimer::timeout, [&items, &turn] {
            static const char *const changes[] = {"NewIcon", "NewTitle", "NewStatus"};
            for (Item *item : std::as_const(items))
                item->emitSignal(changes[turn % 3]);
            ++turn;
        });
        flood.start(1000 / rate);
    }
    return app.exec();
}
