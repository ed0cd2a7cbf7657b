// xfce4-panel at GDK_SCALE=2: the panel's tree gives logical extents, the frames come out in device pixels.

#include "LayoutChecks.h"

#include <QApplication>

using namespace traytest;

class TestLayout : public QObject {
    Q_OBJECT
    LayoutChecks c;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(c.startLayout(QStringLiteral("xfce4"), QStringLiteral("scale2"), {QStringLiteral("yad")}));
        c.expected.append({c.pid(QStringLiteral("yad")), 0, QStringLiteral("yad")});
        QVERIFY(c.addPeer(QStringLiteral("Red"), qRgb(230, 20, 20)));
        QVERIFY(c.addPeer(QStringLiteral("Blue"), qRgb(20, 40, 230)));
    }
    void framesAndCovers() { c.framesAndCovers(); }
};

QTEST_MAIN(TestLayout)
#include "tst_layout_xfce_scale2.moc"
