// StatusNotifierItem frames from the panel's accessibility tree, with
// xfce4-panel: its buttons carry no text, so the panel's remembered item order places them.
// The session runs the accessibility bus from before the panel starts.

#include "TrayChecks.h"

#include <QApplication>

using namespace traytest;

class TestTrayXfceA11y : public QObject {
    Q_OBJECT
    TrayChecks c;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(c.start(
            QStringLiteral("xfce4"), {QStringLiteral("yad"), QStringLiteral("copyq"), QStringLiteral("xpad")}, true));
    }
    void sniFrames() { c.sniFrames(); }
    void laterItemFrame() { c.laterItemFrame(); }
    void twinsHaveNoFrame() { c.twinsHaveNoFrame(); }
    // The walk of the panel's tree is bounded too, and overlaps the items' first round trips.
    void hostilePeers() { c.hostilePeers(); }
};

QTEST_MAIN(TestTrayXfceA11y)
#include "tst_tray_xfce_a11y.moc"
