// The headless Wayland session itself (scripts/wlsession through VirtualSession):
// it comes up with sway, waybar and the virtual pointer and ends without
// leaving a process behind; waybar hosts CopyQ's item, whose icon is on the
// screen; a click through the virtual pointer reaches CopyQ; and a menu-only
// indicator's menu opens under the bar on a right click.

#include "VirtualSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <climits>
#include <optional>

namespace {
// waybar.css's background (the bar is the top strip of the 1280x720 output), and
// sway.conf's behind the windows.
constexpr QRgb barColour = 0x2e3440;
constexpr QRgb desktopColour = 0x3b4252;
constexpr int barHeight = 34;
const QRect strip(0, 0, 1280, barHeight);

struct ProcessState {
    qint64 parent = 0;
    QByteArray state;
    QByteArray started;
};

// /proc/PID/stat's state, parent and start time; nullopt once the pid is gone.
std::optional<ProcessState> processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    return ProcessState{fields[1].toLongLong(), fields[0], fields[19]};
}

// Running, that is: not gone and not a zombie that only waits to be reaped.
bool running(qint64 pid, const QByteArray &started)
{
    const auto state = processState(pid);
    return state && state->state != "Z" && state->started == started;
}

// Every live process under `root`, with its start time, by /proc's parent links.
QList<QPair<qint64, QByteArray>> processTree(qint64 root)
{
    QHash<qint64, QList<qint64>> children;
    QHash<qint64, QByteArray> started;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok)
            continue;
        if (const auto state = processState(pid); state && state->state != "Z") {
            children[state->parent].append(pid);
            started[pid] = state->started;
        }
    }
    QList<QPair<qint64, QByteArray>> tree;
    QList<qint64> queue{root};
    while (!queue.isEmpty()) {
        const qint64 pid = queue.takeFirst();
        if (started.contains(pid))
            tree.append({pid, started[pid]});
        queue += children.value(pid);
    }
    return tree;
}

// The bounding box of the pixels in `area` that are not `colour`.
std::optional<QRect> foreignBox(const QImage &screen, const QRect &area, QRgb colour)
{
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if ((screen.pixel(x, y) & 0xffffff) == colour)
                continue;
            l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        }
    }
    if (r < 0)
        return std::nullopt;
    return QRect(l, t, r - l + 1, b - t + 1);
}

// sway's answer to one IPC query, through swaymsg in the session.
QJsonValue swayQuery(VirtualSession &session, const QString &type)
{
    QByteArray out;
    if (session.run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), type}, 10000, &out) != 0)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(out);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// The app_id of each window sway's tree holds for `pid`.
QStringList swayWindowsOf(VirtualSession &session, qint64 pid)
{
    QStringList found;
    QList<QJsonObject> queue{swayQuery(session, QStringLiteral("get_tree")).toObject()};
    while (!queue.isEmpty()) {
        const QJsonObject node = queue.takeFirst();
        if (node.value(QLatin1String("pid")).toInteger() == pid)
            found.append(node.value(QLatin1String("app_id")).toString());
        for (const char *key : {"nodes", "floating_nodes"}) {
            for (const QJsonValue &child : node.value(QLatin1String(key)).toArray())
                queue.append(child.toObject());
        }
    }
    return found;
}
} // namespace

class WaylandSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAndStopsClean();
    void hostsCopyqAndClickReachesIt();
    void menuOnlyIndicatorShowsItsMenu();

private:
    // Screenshots until the bar's strip shows icons: waybar draws an item once
    // its icon has been read, a moment after the item registers.
    std::optional<QRect> iconsInBar(VirtualSession &session);
    // The registered items of the session's watcher whose bus name belongs to `pid`.
    QStringList itemsOf(VirtualSession &session, qint64 pid);
};

QStringList WaylandSessionTest::itemsOf(VirtualSession &session, qint64 pid)
{
    // One connection per session's bus: the name is its address.
    const QString address = session.processEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QDBusConnection bus = QDBusConnection::connectToBus(address, address);
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
    QStringList found;
    for (const QString &item : watcher.property("RegisteredStatusNotifierItems").toStringList()) {
        const QDBusReply<uint> owner = bus.interface()->servicePid(item.section(QLatin1Char('/'), 0, 0));
        if (owner.isValid() && owner.value() == pid)
            found.append(item);
    }
    return found;
}

std::optional<QRect> WaylandSessionTest::iconsInBar(VirtualSession &session)
{
    const QString shot = session.dir() + QStringLiteral("/bar.png");
    std::optional<QRect> icons;
    VirtualSession::waitFor(
        [&] {
            QImage screen;
            if (!session.screenshot(shot) || !screen.load(shot) || screen.size() != QSize(1280, 720))
                return false;
            icons = foreignBox(screen, strip, barColour);
            return icons.has_value();
        },
        20000);
    return icons;
}

void WaylandSessionTest::startsAndStopsClean()
{
    VirtualSession session;
    QVERIFY2(session.startWayland(), qPrintable(session.errorString()));
    QVERIFY(session.isWayland());
    const QProcessEnvironment env = session.processEnvironment();
    QVERIFY(!env.contains(QStringLiteral("DISPLAY")));
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    QVERIFY(QFileInfo(runtime + QLatin1Char('/') + session.waylandDisplay()).exists());
    QVERIFY(QFileInfo(env.value(QStringLiteral("SWAYSOCK"))).exists());

    // The parts of the session, each recorded and running, and every process they started.
    QList<QPair<qint64, QByteArray>> everything;
    for (const QString &name : {QStringLiteral("sway"), QStringLiteral("wlpointer"), QStringLiteral("dbus-daemon"),
             QStringLiteral("waybar")}) {
        const qint64 pid = session.pidOf(name);
        QVERIFY2(pid > 0, qPrintable(name + QStringLiteral(" is not recorded")));
        const auto tree = processTree(pid);
        QVERIFY2(!tree.isEmpty(), qPrintable(name + QStringLiteral(" is not running")));
        everything += tree;
    }
    // The bar has reserved its strip at the top: the workspace starts under it.
    const QJsonArray workspaces = swayQuery(session, QStringLiteral("get_workspaces")).toArray();
    QVERIFY(!workspaces.isEmpty());
    const QJsonObject rect = workspaces.first().toObject().value(QLatin1String("rect")).toObject();
    QCOMPARE(rect.value(QLatin1String("y")).toInt(), barHeight);
    QCOMPARE(rect.value(QLatin1String("width")).toInt(), 1280);

    session.stop();
    QVERIFY(!session.isRunning());
    for (const auto &[pid, started] : everything)
        QVERIFY2(!running(pid, started), qPrintable(QStringLiteral("pid %1 outlived the session").arg(pid)));
}

void WaylandSessionTest::hostsCopyqAndClickReachesIt()
{
    VirtualSession session;
    // With the accessibility bus, as the Wayland backend reads waybar's tray there: start waits for it too.
    QVERIFY2(session.startWayland({QStringLiteral("copyq")}, true), qPrintable(session.errorString()));
    const qint64 copyq = session.pidOf(QStringLiteral("copyq"));
    QVERIFY(copyq > 0);
    QCOMPARE(itemsOf(session, copyq).size(), 1);

    // Its icon in the bar: the only pixels of the strip that are not the bar's
    // colour, at the right end where waybar's tray is.
    const std::optional<QRect> icon = iconsInBar(session);
    QVERIFY2(icon, "no icon showed in waybar's strip");
    QVERIFY2(icon->left() > 1100 && icon->width() <= 34 && icon->height() <= barHeight && icon->width() >= 8
            && icon->height() >= 8,
        qPrintable(QStringLiteral("the strip's icon is at %1,%2 %3x%4")
                       .arg(icon->x())
                       .arg(icon->y())
                       .arg(icon->width())
                       .arg(icon->height())));

    // A left click on it is waybar's Activate, on which CopyQ shows its main window.
    QVERIFY(swayWindowsOf(session, copyq).isEmpty());
    QVERIFY2(session.click(icon->center().x(), icon->center().y()), qPrintable(session.errorString()));
    QVERIFY2(VirtualSession::waitFor([&] { return !swayWindowsOf(session, copyq).isEmpty(); }, 20000),
        "CopyQ showed no window after a click on its icon");
    QCOMPARE(swayWindowsOf(session, copyq).first(), QStringLiteral("com.github.hluk.copyq"));
}

void WaylandSessionTest::menuOnlyIndicatorShowsItsMenu()
{
    // nm-applet --indicator has no window and no Activate of its own: all it has is its menu.
    VirtualSession session;
    QVERIFY2(session.startWayland({QStringLiteral("nm-applet")}), qPrintable(session.errorString()));
    QCOMPARE(itemsOf(session, session.pidOf(QStringLiteral("nm-applet"))).size(), 1);
    const std::optional<QRect> icon = iconsInBar(session);
    QVERIFY2(icon, "no icon showed in waybar's strip");

    // Under the bar there is only the desktop's colour until the menu opens
    // there (the screenshot's cursor sits in the bottom right corner, outside).
    const QRect underBar(640, barHeight, 600, 600);
    const QString shot = session.dir() + QStringLiteral("/menu.png");
    QImage screen;
    QVERIFY(session.screenshot(shot) && screen.load(shot));
    QVERIFY(!foreignBox(screen, underBar, desktopColour));

    QVERIFY2(session.click(icon->center().x(), icon->center().y(), Qt::RightButton), qPrintable(session.errorString()));
    std::optional<QRect> menu;
    QVERIFY2(VirtualSession::waitFor(
                 [&] {
                     if (!session.screenshot(shot) || !screen.load(shot))
                         return false;
                     menu = foreignBox(screen, underBar, desktopColour);
                     return menu && menu->height() > 20;
                 },
                 20000),
        "no menu opened under the bar");
    QVERIFY2(menu->top() <= barHeight + 4, qPrintable(QStringLiteral("the menu starts at y=%1").arg(menu->top())));
}

QTEST_GUILESS_MAIN(WaylandSessionTest)
#include "tst_session.moc"
