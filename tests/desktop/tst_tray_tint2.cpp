// Tray items through the accessibility seam with tint2: XEmbed only, no
// StatusNotifierWatcher, so Qt applications fall back to XEmbed icons too.

#include "TrayChecks.h"

#include <QApplication>

using namespace traytest;

class TestTrayTint2 : public QObject {
    Q_OBJECT
    TrayChecks c;

private Q_SLOTS:
    void initTestCase() { QVERIFY(c.start(QStringLiteral("tint2"), { QStringLiteral("yad"), QStringLiteral("copyq") })); }
    void systemWide() { c.systemWideHasNothing(); }
    void xembedIcon() { c.xembedIcon(); }
    void pressXEmbed() { c.pressXEmbed(); }
    void qtFallsBackToXEmbed() { c.copyqItem(TrayElement::Kind::XEmbedItem); }
    void unmappedXEmbedIcon() { c.unmappedXEmbedIcon(); }
};

QTEST_MAIN(TestTrayTint2)
#include "tst_tray_tint2.moc"
