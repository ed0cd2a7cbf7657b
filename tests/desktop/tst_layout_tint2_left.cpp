// tint2 down the left edge: the row rule runs across the bar's thickness, along x.

#include "LayoutChecks.h"

#include <QApplication>

using namespace traytest;

class TestLayout : public QObject {
    Q_OBJECT
    LayoutChecks c;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(c.startLayout(QStringLiteral("tint2"), QStringLiteral("left"), {QStringLiteral("yad")}));
        c.expected.append({c.pid(QStringLiteral("yad")), 0, QStringLiteral("yad")});
    }
    void framesAndCovers() { c.framesAndCovers(); }
};

QTEST_MAIN(TestLayout)
#include "tst_layout_tint2_left.moc"
