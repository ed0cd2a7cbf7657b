// Tray items with mate-panel under openbox (the notification area is an applet process of its own): only the tray's icons listed, their frames, a cover over
// an icon and presses that reach the applications.

#include "PanelChecks.h"

#include <QApplication>

using namespace traytest;

class TestTrayMate : public QObject {
    Q_OBJECT
    PanelChecks c;

private Q_SLOTS:
    void initTestCase() { QVERIFY(c.start(QStringLiteral("mate"), { QStringLiteral("yad"), QStringLiteral("copyq") })); }
    void onlyTrayApps() { c.onlyTrayApps({ QStringLiteral("yad"), QStringLiteral("copyq") }); }
    void xembedFrame() { c.xembedFrame(); }
    void copyqKind() { c.itemKind(QStringLiteral("copyq"), TrayElement::Kind::SniItem); }
    void coverOverIcon() { c.coverOverIcon(); }
    void pressXEmbed() { c.pressXEmbed(); }
    void pressSni() { c.pressSni(); }
    void copyqPixelFrame() { c.sniPixelFrame(QStringLiteral("copyq")); }
    void coverOverCopyq() { c.coverOverIcon(QStringLiteral("copyq")); }
    void colourItem() { c.colourItem(); }
    void pressCopyq() { c.pressCopyq(); }
};

QTEST_MAIN(TestTrayMate)
#include "tst_tray_mate.moc"
