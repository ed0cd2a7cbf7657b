// Tray items with Cinnamon, its own window manager and compositor, with xapp-sn-watcher: only the tray's icons listed, their frames, a cover over
// an icon and presses that reach the applications.

#include "PanelChecks.h"

#include <QApplication>

using namespace traytest;

class TestTrayCinnamon : public QObject {
    Q_OBJECT
    PanelChecks c;

private Q_SLOTS:
    void initTestCase() { QVERIFY(c.start(QStringLiteral("cinnamon"), { QStringLiteral("yad"), QStringLiteral("copyq") })); }
    void onlyTrayApps() { c.onlyTrayApps({ QStringLiteral("yad"), QStringLiteral("copyq") }); }
    void xembedFrame() { c.xembedFrame(); }
    void copyqKind() { c.itemKind(QStringLiteral("copyq"), TrayElement::Kind::SniItem); }
    void pressXEmbed() { c.pressXEmbedOnceReady(); }
    void coverOverIcon() { c.coverOverIcon(); }
    void pressSni() { c.pressSni(); }
    void copyqPixelFrame() { c.sniPixelFrame(QStringLiteral("copyq")); }
    void coverOverCopyq() { c.coverOverIcon(QStringLiteral("copyq")); }
    void colourItem() { c.colourItem(); }
    void pressCopyq() { c.pressCopyq(); }
};

QTEST_MAIN(TestTrayCinnamon)
#include "tst_tray_cinnamon.moc"
