// Every click on Lumarch's icon opens or closes the popover: twenty real
// clicks in a row (XTest through xdotool), each right after the last one's
// effect shows, as a quick user clicks.

#include "E2e.h"

#include <QtTest>

using namespace e2e;

class ClicksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFileInfo(lumarchPath()).isExecutable(), qPrintable(lumarchPath())); }

    void everyClickToggles()
    {
        Scene scene;
        QVERIFY2(scene.start(QStringLiteral("tint2"), {QStringLiteral("yad")}), qPrintable(scene.errorString()));
        Program *lumarch = scene.lumarch();
        QVERIFY(lumarch);
        QVERIFY2(waitForTrayIcon(scene.session, *scene.display, lumarch->pid(), 15000), "Lumarch showed no icon");
        std::optional<QRect> icon;
        QVERIFY2(VirtualSession::waitFor([&] { return (icon = scene.iconFrame(lumarch->pid())).has_value(); }, 15000),
            "Lumarch's icon is not in the panel");

        int toggles = 0;
        QStringList lost;
        for (int i = 0; i < 20; ++i) {
            const bool shouldBeOpen = i % 2 == 0;
            // Where the icon is now: the panel lays its icons out again as they come.
            QVERIFY(icon = scene.iconFrame(lumarch->pid()));
            QVERIFY(click(scene.session, icon->center()));
            if (VirtualSession::waitFor(
                    [&] { return scene.display->popover(lumarch->pid()).has_value() == shouldBeOpen; }, 5000)) {
                ++toggles;
                continue;
            }
            lost.append(QString::number(i + 1));
            // Back to the state the next click expects, so one lost click counts once.
            QVERIFY(click(scene.session, icon->center()));
            QVERIFY(VirtualSession::waitFor(
                [&] { return scene.display->popover(lumarch->pid()).has_value() == shouldBeOpen; }, 5000));
        }
        QVERIFY2(toggles == 20, qPrintable(QStringLiteral("clicks without effect: ") + lost.join(QLatin1String(", "))));
        QVERIFY(lumarch->isRunning());
    }
};

QTEST_GUILESS_MAIN(ClicksTest)
#include "tst_clicks.moc"
