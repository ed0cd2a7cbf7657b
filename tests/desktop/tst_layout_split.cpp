// Two panels of two programs: lxqt-panel at the top with the StatusNotifierItems, tint2 at the foot with the XEmbed
// tray. A cover each, none from one bar to the other.

#include "LayoutChecks.h"

#include <QApplication>

using namespace traytest;

class TestLayout : public QObject {
    Q_OBJECT
    LayoutChecks c;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(c.startLayout(QStringLiteral("tint2+lxqt"), QStringLiteral("split"), {QStringLiteral("yad")}));
        c.expected.append({c.pid(QStringLiteral("yad")), 0, QStringLiteral("yad")});
        QVERIFY(c.addPeer(QStringLiteral("Red"), qRgb(230, 20, 20)));
    }
    void framesAndCovers() { c.framesAndCovers(); }
};

QTEST_MAIN(TestLayout)
#include "tst_layout_split.moc"
