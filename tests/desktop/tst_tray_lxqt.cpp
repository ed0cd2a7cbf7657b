// Tray items through the accessibility seam with lxqt-panel: a StatusNotifierItem
// host that turns XEmbed icons into items of its own.

#include "TrayChecks.h"

#include <QApplication>

using namespace traytest;

class TestTrayLxqt : public QObject {
    Q_OBJECT
    TrayChecks c;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(
            c.start(QStringLiteral("lxqt"), {QStringLiteral("yad"), QStringLiteral("copyq"), QStringLiteral("xpad")}));
    }
    void sniItem() { c.copyqItem(TrayElement::Kind::SniItem); }
    void sniFrameAbsent() { c.sniFrameAbsent(); }
    void xembedThroughPanelItem() { c.xembedThroughPanelItem(); }
    void xpadMenuFallback() { c.xpadMenuFallback(); }
    void peerItem_data() { TrayChecks::peerItem_data(); }
    void peerItem() { c.peerItem(); }
};

QTEST_MAIN(TestTrayLxqt)
#include "tst_tray_lxqt.moc"
