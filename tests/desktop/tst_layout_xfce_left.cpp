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
    // The layout itself: one dock, standing at the left edge, so the checks below are about a vertical bar there.
    void panelAtLeftEdge()
    {
        const QList<platform::Rect> docks = c.docks();
        QCOMPARE(docks.size(), 1);
        QCOMPARE(docks.first().x, 0.0);
        QVERIFY2(docks.first().height > docks.first().width,
            qPrintable(QStringLiteral("panel %1x%2 is not vertical").arg(docks.first().width).arg(docks.first().height)));
    }
    void framesAndCovers() { c.framesAndCovers(); }
};

QTEST_MAIN(TestLayout)
#include "tst_layout_xfce_left.moc"
