// With no tray at all Lumarch says once why its icon is missing, and keeps
// watching: a panel with a tray that comes later shows the icon.

#include "E2e.h"

#include <QtTest>

using namespace e2e;

class TestNoTray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toldOnceThenIconWhenATrayComes()
    {
        Scene scene;
        QVERIFY2(scene.start(QStringLiteral("none"), {}), qPrintable(scene.errorString()));
        Program *lumarch = scene.lumarch();
        QVERIFY(lumarch && lumarch->started());
        const QByteArray notice = "lumarch: Lumarch cannot show its icon: this desktop has no system tray";
        QVERIFY2(VirtualSession::waitFor([&] { return lumarch->standardError().contains(notice); }, 20000),
            lumarch->standardError().constData());
        QVERIFY(lumarch->isRunning());

        // tint2 with the session's own configuration: an XEmbed tray across the top.
        QProcess *tint2 = scene.session.startProcess(QStringLiteral("tint2"),
            {QStringLiteral("-c"),
                VirtualSession::scriptPath().section(QLatin1Char('/'), 0, -2) + QStringLiteral("/session.d/tint2rc")});
        QVERIFY(tint2);
        QVERIFY2(waitForTrayIcon(scene.session, *scene.display, lumarch->pid(), 20000),
            "Lumarch's icon did not appear once the tray came");
        QCOMPARE(lumarch->standardError().count(notice), 1);
    }
};

QTEST_MAIN(TestNoTray)
#include "tst_notray.moc"
