// Tray items with i3bar, i3 as the window manager: only the tray's icons listed, their frames, a cover over
// an icon and presses that reach the applications.

#include "PanelChecks.h"

#include <QApplication>

using namespace traytest;

class TestTrayI3 : public QObject {
    Q_OBJECT
    PanelChecks c;

private Q_SLOTS:
    void initTestCase() { QVERIFY(c.start(QStringLiteral("i3"), { QStringLiteral("yad"), QStringLiteral("copyq") })); }
    void onlyTrayApps() { c.onlyTrayApps({ QStringLiteral("yad"), QStringLiteral("copyq") }); }
    void xembedFrame() { c.xembedFrame(); }
    void copyqKind() { c.itemKind(QStringLiteral("copyq"), TrayElement::Kind::XEmbedItem); }
    void coverOverIcon() { c.coverOverIcon(); }
    void pressXEmbed() { c.pressXEmbed(); }
};

QTEST_MAIN(TestTrayI3)
#include "tst_tray_i3.moc"
