// The popover window: the click that toggles it through the delegate, the
// transient close, and where it goes beside the icon.

#include "App/AppDelegate.h"
#include "LumarchView.h"
#include "PopoverScene.h"
#include "RealPopoverBar.h"
#include "platform/freedesktop/qt/FrameWait.h"
#include "platform/freedesktop/qt/QtPopover.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace {
struct DelegateScene {
    FakePlatform fake;
    RealPopoverBar bar;
    platform::Platform withRealPopover{fake.workspace, fake.accessibility, fake.defaults, fake.images, fake.windows,
        bar, fake.login, fake.log, fake.process, fake.mainQueue, fake.files, fake.application};
    std::unique_ptr<AppDelegate> delegate;

    DelegateScene()
    {
        platform::install(&withRealPopover);
        delegate = std::make_unique<AppDelegate>(&LumarchView::createRootView);
        delegate->applicationDidFinishLaunching();
    }
    ~DelegateScene()
    {
        delegate.reset();
        bar.popover.reset();
        platform::install(&fake.platform());
    }
    QQuickWindow *window() const { return bar.popover->window(); }
};
} // namespace

class TestPopover : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoClicksOpenThenClose();
    void clickingElsewhereCloses_data();
    void clickingElsewhereCloses();
    void sameViewEachTime();
    void firstFrameIsAwaited_data();
    void firstFrameIsAwaited();
    void placement_data();
    void placement();
};

void TestPopover::twoClicksOpenThenClose()
{
    DelegateScene scene;
    QVERIFY(scene.bar.item && scene.bar.popover);
    QVERIFY(!scene.bar.popover->contentView()); // built on the first open
    QVERIFY(!scene.window()->isVisible());

    scene.bar.item->click();
    QVERIFY(scene.bar.popover->contentView());
    QVERIFY(scene.window()->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(scene.window())); // it took the keyboard focus
    QCOMPARE(scene.fake.application.activateCount, 1);
    // The view and a one-pixel frame around it.
    QCOMPARE(scene.window()->size(), QSize(322, qCeil(scene.bar.popover->contentView()->implicitHeight()) + 2));
    QCOMPARE(scene.bar.popover->contentView()->position(), QPointF(1, 1));
    QVERIFY(scene.window()->flags().testFlag(Qt::FramelessWindowHint));

    scene.bar.item->click();
    QVERIFY(!scene.window()->isVisible());
    QVERIFY(!scene.bar.popover->isShown());

    scene.bar.item->click(); // and open again
    QVERIFY(scene.window()->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(scene.window()));

    QTest::keyClick(scene.window(), Qt::Key_Escape); // the keyboard closes it too
    QVERIFY(!scene.window()->isVisible());
    QVERIFY(!scene.bar.popover->isShown());
    scene.bar.item->click(); // and the next click opens it at once
    QVERIFY(scene.window()->isVisible());
}

void TestPopover::clickingElsewhereCloses_data()
{
    QTest::addColumn<int>("iconClickAfterMs"); // -1: no click on the icon
    QTest::addColumn<bool>("reopens");
    QTest::newRow("another window takes the focus") << -1 << false;
    // Panels that take the focus on a click deliver the icon's click right after the close.
    QTest::newRow("the icon's click after the focus moved") << 399 << false;
    QTest::newRow("a later click on the icon") << 400 << true;
}

void TestPopover::clickingElsewhereCloses()
{
    QFETCH(int, iconClickAfterMs);
    QFETCH(bool, reopens);

    DelegateScene scene;
    qint64 now = 1000;
    scene.bar.popover->setClock([&now] { return now; });
    scene.bar.item->click();
    QVERIFY(QTest::qWaitForWindowActive(scene.window()));

    QWindow elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    elsewhere.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QTRY_VERIFY(!scene.window()->isVisible());

    if (iconClickAfterMs >= 0) {
        now += iconClickAfterMs;
        scene.bar.item->click();
        QCOMPARE(scene.window()->isVisible(), reopens); // closed, not closed and reopened
        scene.bar.item->click(); // the next click toggles as usual
        QCOMPARE(scene.window()->isVisible(), !reopens);
    }
}

void TestPopover::sameViewEachTime()
{
    DelegateScene scene;
    scene.bar.item->click();
    QQuickItem *first = scene.bar.popover->contentView();
    QVERIFY(first);
    scene.bar.item->click();
    scene.bar.item->click();
    QCOMPARE(scene.bar.popover->contentView(), first);
    QCOMPARE(first->window(), scene.window());
}

void TestPopover::firstFrameIsAwaited_data()
{
    QTest::addColumn<bool>("closedAtOnce");
    QTest::newRow("the frame comes") << false;
    QTest::newRow("closed before its frame") << true;
}

// Sliced work holds off from an open to its first frame: the wait must end
// either way, or the pixel looks would crawl from then on.
void TestPopover::firstFrameIsAwaited()
{
    QFETCH(bool, closedAtOnce);
    DelegateScene scene;
    FrameWait &wait = FrameWait::instance();
    QVERIFY(!wait.pending());
    QSignalSpy drawn(&wait, &FrameWait::drawn);
    QSignalSpy frames(scene.window(), &QQuickWindow::frameSwapped);
    for (int open = 1; open <= 2; ++open) {
        const qsizetype framesBefore = frames.count();
        scene.bar.item->click();
        QVERIFY(wait.pending());
        if (!closedAtOnce)
            QTRY_VERIFY_WITH_TIMEOUT(frames.count() > framesBefore, 20000);
        scene.bar.item->click();
        QVERIFY(!scene.window()->isVisible());
        QVERIFY(!wait.pending());
        QCOMPARE(drawn.count(), open);
    }
}

void TestPopover::placement_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("topLeft");

    const QRect screen(0, 0, 1280, 800);
    const QRect belowTopPanel(0, 28, 1280, 772);
    const QRect aboveBottomPanel(0, 0, 1280, 772);
    // A StatusNotifierItem host: a 1x1 anchor at the pointer, mid-panel. The
    // popover starts under the panel, not under the pointer.
    QTest::newRow("top panel, pointer") << QRect(640, 12, 1, 1) << belowTopPanel << QPoint(640 - 160, 28);
    QTest::newRow("top panel, icon geometry") << QRect(600, 2, 24, 24) << belowTopPanel << QPoint(611 - 160, 28);
    QTest::newRow("top panel, near the right edge") << QRect(1270, 12, 1, 1) << belowTopPanel << QPoint(1280 - 320, 28);
    QTest::newRow("top panel, near the left edge") << QRect(5, 12, 1, 1) << belowTopPanel << QPoint(0, 28);
    QTest::newRow("bottom panel") << QRect(640, 786, 1, 1) << aboveBottomPanel << QPoint(480, 772 - 300);
    QTest::newRow("no work area, top") << QRect(600, 2, 24, 24) << screen << QPoint(611 - 160, 28);
    Q_UNUSED(screen);
}

void TestPopover::placement()
{
    QFETCH(QRect, anchor);
    QFETCH(QRect, available);
    QFETCH(QPoint, topLeft);
    const QRect screen(0, 0, 1280, 800);
    const QSize size(320, 300);
    const QRect placed = QtPopover::placement(anchor, size, screen, available);
    QCOMPARE(placed.topLeft(), topLeft);
    QCOMPARE(placed.size(), size);
    QVERIFY(available.contains(placed));
}

QTEST_MAIN(TestPopover)
#include "tst_popover.moc"
