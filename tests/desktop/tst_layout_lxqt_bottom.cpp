// lxqt-panel at the foot of the screen: two copies of one application (the same Id), told apart by their texts.

#include "LayoutChecks.h"

#include <QApplication>

using namespace traytest;

class TestLayout : public QObject {
    Q_OBJECT
    LayoutChecks c;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(c.startLayout(QStringLiteral("lxqt"), QStringLiteral("bottom"), {}));
        QVERIFY(c.addPeer(
            QStringLiteral("Red"), qRgb(230, 20, 20), {QStringLiteral("--id"), QStringLiteral("lumarch-twin")}));
        QVERIFY(c.addPeer(
            QStringLiteral("Blue"), qRgb(20, 40, 230), {QStringLiteral("--id"), QStringLiteral("lumarch-twin")}));
    }
    void framesAndCovers() { c.framesAndCovers(); }
};

QTEST_MAIN(TestLayout)
#include "tst_layout_lxqt_bottom.moc"
