// Our menu for a tray item's dbusmenu follows the item's layout while open,
// and a layout that turns empty for a moment (menus rebuilt in steps do that)
// leaves what the menu showed. Against the test peer, offscreen.

#include "TrayTestSupport.h"

#include "platform/freedesktop/sni/TrayMenu.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>

using namespace traytest;

class TestTrayMenu : public QObject {
    Q_OBJECT
    VirtualSession session;
    Peers peers;

    static QStringList labels(QMenu *menu)
    {
        QStringList l;
        for (QAction *a : menu->actions())
            l << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return l;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(session.start(QStringLiteral("xfce4")), qPrintable(session.errorString()));
        session.exportEnvironment();
    }

    void followsLayout()
    {
        QProcess *peer = peers.start(session,
            {QStringLiteral("--title"), QStringLiteral("Changing"), QStringLiteral("--no-methods"),
                QStringLiteral("--menu")});
        QVERIFY(peer);
        QDBusConnection bus = QDBusConnection::sessionBus();
        QString service;
        // The peer's item, under its unique name, as the watcher lists it.
        const QDBusMessage reply
            = bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                           QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"),
                           QStringLiteral("Get"))
                << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems"));
        for (const QString &item : reply.arguments().value(0).value<QDBusVariant>().variant().toStringList()) {
            const QString name = item.section(QLatin1Char('/'), 0, 0);
            if (bus.interface()->servicePid(name).value() == uint(peer->processId()))
                service = name;
        }
        QVERIFY(!service.isEmpty());

        const QDBusPendingCall read = TrayMenu::readLayout(bus, service, QStringLiteral("/Menu"));
        QVERIFY(VirtualSession::waitFor([&] { return read.isFinished(); }));
        const auto root = DBusMenu::parseLayout(read.reply());
        QVERIFY(root);
        QVERIFY(TrayMenu::open(bus, service, QStringLiteral("/Menu"), *root, QPoint(300, 300)));
        QMenu *menu = TrayMenu::current()->menu();
        QCOMPARE(labels(menu), QStringList({QStringLiteral("Open"), QStringLiteral("-"), QStringLiteral("&Quit")}));

        peer->write("menu Alpha,Beta\n");
        QVERIFY2(VirtualSession::waitFor([&] {
            return labels(menu) == QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")});
        }),
            qPrintable(labels(menu).join(QLatin1Char(','))));

        peer->write("menu\n");
        QVERIFY(!awaitLine(peer, QStringLiteral("menu-layout 3")).isEmpty());
        // Our read's answer comes before the answer to a call of our own made after it.
        bus.call(QDBusMessage::createMethodCall(service, QStringLiteral("/Menu"),
                     QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("AboutToShow"))
            << 0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(TrayMenu::current() && TrayMenu::current()->menu() == menu && menu->isVisible());
        QCOMPARE(labels(menu), QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")}));
        menu->close();
    }
};

QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
