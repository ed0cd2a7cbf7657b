// A vertical xfce4-panel down the left edge: runs along the bar, the row rule along x.

#include "LayoutChecks.h"

#include <QApplication>

using namespace traytest;

class TestLayout : public QObject {
    Q_OBJECT
    LayoutChecks c;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(c.startLayout(QStringLiteral("xfce4"), QStringLiteral("left"), {QStringLiteral("yad")}));
        c.expected.append({c.pid(QStringLiteral("yad")), 0, QStringLiteral("yad")});
        QVERIFY(c.addPeer(QStringLiteral("Red"), qRgb(230, 20, 20)));
    }
    void framesAndCovers() { c.framesAndCovers(); }
};

QTEST_MAIN(TestLayout)
#include "tst_layout_xfce_left.moc"
