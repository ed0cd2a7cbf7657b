// tint2 at the foot of the screen: an XEmbed icon.

#include "LayoutChecks.h"

#include <QApplication>

using namespace traytest;

class TestLayout : public QObject {
    Q_OBJECT
    LayoutChecks c;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(c.startLayout(QStringLiteral("tint2"), QStringLiteral("bottom"), {QStringLiteral("yad")}));
        c.expected.append({c.pid(QStringLiteral("yad")), 0, QStringLiteral("yad")});
    }
    void framesAndCovers() { c.framesAndCovers(); }
};

QTEST_MAIN(TestLayout)
#include "tst_layout_tint2_bottom.moc"
