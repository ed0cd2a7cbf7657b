// The panel lays its icons out again when Lumarch's own icon docks, moving the
// other icons under the covers laid a moment before. The covers follow by
// themselves: no application starts, ends or changes focus meanwhile.

#include "E2e.h"

#include <QTest>

using namespace e2e;

class CoversFollowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followTheIcons_data();
    void followTheIcons();
};

void CoversFollowTest::followTheIcons_data()
{
    QTest::addColumn<QString>("panel");
    // Lumarch's icon is a StatusNotifierItem button under xfce4-panel, an XEmbed icon under tint2.
    QTest::newRow("xfce4-panel") << QStringLiteral("xfce4");
    QTest::newRow("tint2") << QStringLiteral("tint2");
}

void CoversFollowTest::followTheIcons()
{
    QFETCH(QString, panel);
    Scene scene;
    QVERIFY2(scene.start(panel, {QStringLiteral("yad")}), qPrintable(scene.errorString()));
    const qint64 yad = scene.session.pidOf(QStringLiteral("yad"));
    const std::optional<QRect> before = scene.waitIconFrame(yad);
    QVERIFY(before);

    Program *lumarch = scene.lumarch();
    QVERIFY(lumarch && lumarch->started());
    QVERIFY(waitForTrayIcon(scene.session, *scene.display, lumarch->pid()));

    // Docking moved yad's icon; its cover is where the icon is now.
    QList<QRect> covers;
    std::optional<QRect> icon;
    const bool followed = VirtualSession::waitFor(
        [&] {
            icon = scene.iconFrame(yad);
            covers = framesOf(scene.display->covers(lumarch->pid()));
            return icon && *icon != *before && covers == QList<QRect>{*icon};
        },
        settleTimeoutMs);
    QVERIFY2(followed,
        qPrintable(QStringLiteral("icon was %1, is %2; covers %3")
                       .arg(show({*before}), icon ? show({*icon}) : QStringLiteral("gone"), show(covers))));
    QVERIFY2(lumarch->isRunning(), qPrintable(lumarch->howItEnded()));
}

QTEST_MAIN(CoversFollowTest)
#include "tst_coversfollow.moc"
