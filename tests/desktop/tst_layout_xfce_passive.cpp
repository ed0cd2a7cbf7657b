// xfce4-panel with a Passive item among Active ones: the panel shows no button
// for it, so its buttons are matched without it; once it turns Active it gets
// its own frame and the others keep theirs.

#include "LayoutChecks.h"

#include <QApplication>

using namespace traytest;

class TestLayout : public QObject {
    Q_OBJECT
    LayoutChecks c;
    QProcess *passive = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(c.startLayout(QStringLiteral("xfce4"), QString(), {}));
        passive = c.peers.start(c.session,
            {QStringLiteral("--id"), QStringLiteral("lumarch-idle"), QStringLiteral("--title"), QStringLiteral("Idle"),
                QStringLiteral("--status"), QStringLiteral("Passive"), QStringLiteral("--colour"),
                QStringLiteral("14e614")});
        QVERIFY(passive);
        QVERIFY(c.addPeer(QStringLiteral("Red"), qRgb(230, 20, 20)));
        QVERIFY(c.addPeer(QStringLiteral("Blue"), qRgb(20, 40, 230)));
    }
    void activeItemsKeepTheirFrames()
    {
        c.framesAndCovers();
        // The Passive item has no button, so no frame; it is still an item.
        const auto items = itemsOf(*c.ax, qint32(passive->processId()));
        QCOMPARE(items.size(), 1);
        QVERIFY(!items.first().position);
    }
    void passiveTurnsActive()
    {
        passive->write("status Active\n");
        c.expected.append({qint32(passive->processId()), qRgb(20, 230, 20), QStringLiteral("Idle")});
        c.framesAndCovers();
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout_xfce_passive.moc"
