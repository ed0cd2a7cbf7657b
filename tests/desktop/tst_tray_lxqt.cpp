// Tray items through the accessibility seam with lxqt-panel: a StatusNotifierItem
// host that turns XEmbed icons into items of its own.

#include "PanelChecks.h"

#include <QApplication>

using namespace traytest;

class TestTrayLxqt : public QObject {
    Q_OBJECT
    PanelChecks c;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(
            c.start(QStringLiteral("lxqt"), {QStringLiteral("yad"), QStringLiteral("copyq"), QStringLiteral("xpad")}));
    }
    void sniItem() { c.copyqItem(TrayElement::Kind::SniItem); }
    void sniFrameAbsent() { c.sniFrameAbsent(); }
    void xembedThroughPanelItem() { c.xembedThroughPanelItem(); }
    // With no accessibility bus, the panel's item for yad's XEmbed icon is found
    // by its picture, which is taller than wide (13×18 up to 92×128).
    void xembedItemPixelFrame() { c.sniPixelFrame(QStringLiteral("yad"), true); }
    void xpadMenuFallback() { c.xpadMenuFallback(); }
    void peerItem_data() { TrayChecks::peerItem_data(); }
    void peerItem() { c.peerItem(); }
};

QTEST_MAIN(TestTrayLxqt)
#include "tst_tray_lxqt.moc"
