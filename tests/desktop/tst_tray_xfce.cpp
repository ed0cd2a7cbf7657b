// Tray items through the accessibility seam with xfce4-panel: its systray
// plugin hosts both StatusNotifierItems and XEmbed icons.

#include "TrayChecks.h"

#include <QApplication>

using namespace traytest;

// Runs the shared tray checks against one xfce4 session: initTestCase starts it with three
// applications through `c`, and each later slot passes its check to that same object, so all of
// them depend on that start having succeeded.
class TestTrayXfce : public QObject {
    Q_OBJECT
    TrayChecks c;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(
            c.start(QStringLiteral("xfce4"), {QStringLiteral("yad"), QStringLiteral("copyq"), QStringLiteral("xpad")}));
    }
    void systemWide() { c.systemWideHasNothing(); }
    void xembedIcon() { c.xembedIcon(); }
    void pressXEmbed() { c.pressXEmbed(); }
    void sniItem() { c.copyqItem(TrayElement::Kind::SniItem); }
    void sniFrameAbsent() { c.sniFrameAbsent(); }
    void xpadMenuFallback() { c.xpadMenuFallback(); }
    // Qt Test finds this by its name, the slot's plus `_data`, and runs peerItem once for each row
    // it adds.
    void peerItem_data() { TrayChecks::peerItem_data(); }
    void peerItem() { c.peerItem(); }
    void peerMenuFallback() { c.peerMenuFallback(); }
    void hostilePeers() { c.hostilePeers(); }
};

QTEST_MAIN(TestTrayXfce)
#include "tst_tray_xfce.moc"
