// Tray items with IceWM's taskbar, IceWM as the window manager: only the tray's icons listed, their frames, a cover over
// an icon and presses that reach the applications.

#include "PanelChecks.h"

#include <QApplication>

using namespace traytest;

class TestTrayIcewm : public QObject {
    Q_OBJECT
    PanelChecks c;

private Q_SLOTS:
    void initTestCase() { QVERIFY(c.start(QStringLiteral("icewm"), { QStringLiteral("yad"), QStringLiteral("copyq") })); }
    void onlyTrayApps() { c.onlyTrayApps({ QStringLiteral("yad"), QStringLiteral("copyq") }); }
    void xembedFrame() { c.xembedFrame(); }
    void copyqKind() { c.itemKind(QStringLiteral("copyq"), TrayElement::Kind::XEmbedItem); }
    void coverOverIcon() { c.coverOverIcon(); }
    void pressXEmbed() { c.pressXEmbed(); }
};

QTEST_MAIN(TestTrayIcewm)
#include "tst_tray_icewm.moc"
