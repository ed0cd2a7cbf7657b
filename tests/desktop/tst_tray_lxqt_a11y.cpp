// StatusNotifierItem frames from the panel's accessibility tree, with
// lxqt-panel: its buttons carry the items' tooltip titles or Titles.
// The session runs the accessibility bus from before the panel starts.

#include "TrayChecks.h"

#include <QApplication>

using namespace traytest;

class TestTrayLxqtA11y : public QObject {
    Q_OBJECT
    TrayChecks c;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(c.start(
            QStringLiteral("lxqt"), {QStringLiteral("yad"), QStringLiteral("copyq"), QStringLiteral("xpad")}, true));
    }
    void sniFrames() { c.sniFrames(); }
    void laterItemFrame() { c.laterItemFrame(); }
    void twinsHaveNoFrame() { c.twinsHaveNoFrame(); }
    // The walk of the panel's tree is bounded too, and overlaps the items' first round trips.
    void hostilePeers() { c.hostilePeers(); }
};

QTEST_MAIN(TestTrayLxqtA11y)
#include "tst_tray_lxqt_a11y.moc"
