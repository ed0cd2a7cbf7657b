#include "QtPopover.h"

#include "FrameWait.h"
#include "HeapTrim.h"
#include "QtStatusItem.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <cstdio>
#include <ctime>

namespace {
// A click on the icon that took the focus arrives within this of the close.
constexpr qint64 closingClickWindowMs = 400;
// How far from the click that opened the popover the icon may reach: the
// anchor of a StatusNotifier icon is only that click's point.
constexpr int iconReach = 24;
constexpr int gap = 2;
// A hairline around the content, as a popover has: without it a light popover
// over a light window has no edge.
constexpr int frame = 1;
} // namespace

QtPopover::QtPopover()
    : m_clock([] {
        static QElapsedTimer since;
        if (!since.isValid())
            since.start();
        return since.elapsed();
    })
{ }

QQuickWindow *QtPopover::window() const
{
    // Made on first use, which is the first open: the window alone brings in
    // much of Qt Quick, and a user who never clicks, the self-test and the
    // dumps need none of it.
    if (!m_window)
        const_cast<QtPopover *>(this)->makeWindow();
    return m_window;
}

void QtPopover::makeWindow()
{
    m_window = new QQuickWindow;
    // Override-redirect: no frame, no taskbar entry, placed exactly where asked
    // and above the panel. The bypass flag matters for the focus: without it Qt
    // asks the window manager to activate the window, and a window manager
    // ignores that for a window it does not manage; with it Qt sets the input
    // focus itself.
    m_window->setFlags(
        Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::X11BypassWindowManagerHint);
    m_window->setTitle(QStringLiteral("Lumarch"));
    m_window->setColor(QGuiApplication::palette().color(QPalette::Mid));
    m_window->resize(320, 200);
    connect(m_window, &QWindow::activeChanged, this, &QtPopover::onActiveChanged);
    m_window->installEventFilter(this);
    // For the benchmarks, which time a click to the first painted frame from
    // outside, on the clock the anchor applications print too.
    static const bool reportFrames = qEnvironmentVariableIsSet("LUMARCH_FRAME_TIMES");
    connect(m_window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_awaitingFrame) {
            m_awaitingFrame = false;
            FrameWait::instance().end();
            if (reportFrames) {
                timespec t{};
                clock_gettime(CLOCK_MONOTONIC, &t);
                std::fprintf(stderr, "frame %lld\n", t.tv_sec * 1000000000LL + t.tv_nsec);
            }
            Q_EMIT frameShown();
        }
    });
}

QtPopover::~QtPopover()
{
    stopAwaitingFrame();
    // The root view lives as long as the popover that shows it.
    delete m_content;
    delete m_window;
}

void QtPopover::setBehavior(platform::PopoverBehavior behavior) { m_behavior = behavior; }

void QtPopover::setAnimates(bool animates)
{
    // The window opens and closes at once; there is nothing to animate.
    m_animates = animates;
}

void QtPopover::setContentView(QObject *rootView)
{
    if (m_content) {
        disconnect(m_content, nullptr, this, nullptr);
        m_content->setParentItem(nullptr);
    }
    m_content = qobject_cast<QQuickItem *>(rootView);
    if (!m_content)
        return;
    m_content->setParentItem(window()->contentItem());
    m_content->setPosition(QPointF(frame, frame));
    connect(m_content, &QQuickItem::implicitWidthChanged, this, &QtPopover::resizeToContent);
    connect(m_content, &QQuickItem::implicitHeightChanged, this, &QtPopover::resizeToContent);
    resizeToContent();
}

bool QtPopover::hasContentView() { return m_content; }

bool QtPopover::isShown()
{
    if (windowShown())
        return true;
    // Only when the focus went while the pointer was at the icon: a click
    // elsewhere that closed the popover, then one on the icon, opens it again.
    return m_autoClosedAt && m_clock() - *m_autoClosedAt < closingClickWindowMs
        && m_anchor.adjusted(-iconReach, -iconReach, iconReach, iconReach).contains(m_autoClosedPointer);
}

void QtPopover::performClose()
{
    m_autoClosedAt.reset();
    m_wasActive = false;
    stopAwaitingFrame();
    if (m_window)
        hideWindow();
}

void QtPopover::stopAwaitingFrame()
{
    if (std::exchange(m_awaitingFrame, false))
        FrameWait::instance().end();
}

void QtPopover::show(const platform::StatusItemRef &relativeTo, platform::RectEdge)
{
    // Only the min-y edge is asked for; placement() turns it into "away from the panel".
    m_autoClosedAt.reset();
    m_wasActive = false;
    m_anchor = anchorFor(relativeTo);
    resizeToContent();
    place();
    if (!std::exchange(m_awaitingFrame, true))
        FrameWait::instance().begin();
    showWindow();
}

QRect QtPopover::anchorFor(const platform::StatusItemRef &relativeTo)
{
    const auto *item = dynamic_cast<const QtStatusItem *>(relativeTo.get());
    return item ? item->anchorRect() : QRect(QCursor::pos(), QSize(1, 1));
}

void QtPopover::setWindowGeometry(const QRect &geometry) { window()->setGeometry(geometry); }

void QtPopover::showWindow() { window()->show(); }

void QtPopover::hideWindow()
{
    window()->hide();
    // Rows the view dropped while it was shown (items and applications that
    // went while it was hidden) leave their memory free in the heap.
    HeapTrim::soon();
}

bool QtPopover::windowShown() const { return m_window && m_window->isVisible(); }

void QtPopover::makeKeyWindow() { window()->requestActivate(); }

void QtPopover::resizeToContent()
{
    if (!m_content)
        return;
    const QSize size(qCeil(m_content->implicitWidth()), qCeil(m_content->implicitHeight()));
    if (size.isEmpty())
        return;
    m_content->setSize(size);
    window()->resize(size + QSize(2 * frame, 2 * frame));
    if (windowShown())
        place();
}

QRect QtPopover::placement(const QRect &anchor, const QSize &size, const QRect &screen, const QRect &available)
{
    const bool bottomPanel = anchor.center().y() > screen.center().y();
    int y;
    if (bottomPanel)
        y = std::min(anchor.top() - gap - size.height(), available.bottom() + 1 - size.height());
    else
        y = std::max(anchor.bottom() + 1 + gap, available.top());
    int x = anchor.center().x() - size.width() / 2;
    x = std::min(x, available.right() + 1 - size.width());
    x = std::max(x, available.left());
    y = std::min(y, available.bottom() + 1 - size.height());
    y = std::max(y, available.top());
    return QRect(QPoint(x, y), size);
}

void QtPopover::place()
{
    QScreen *screen = QGuiApplication::screenAt(m_anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    window()->setScreen(screen);
    setWindowGeometry(placement(m_anchor, window()->size(), screen->geometry(), screen->availableGeometry()));
}

void QtPopover::onActiveChanged()
{
    if (window()->isActive()) {
        m_wasActive = true;
        return;
    }
    if (m_behavior != platform::PopoverBehavior::Transient || !m_wasActive || !windowShown())
        return;
    // Something else took the focus: the user clicked elsewhere.
    m_wasActive = false;
    stopAwaitingFrame();
    hideWindow();
    m_autoClosedAt = m_clock();
    m_autoClosedPointer = QCursor::pos();
}

bool QtPopover::eventFilter(QObject *watched, QEvent *event)
{
    // Escape dismisses a transient popover, as a click elsewhere does, unless
    // the content shows something of its own that Escape dismisses (an alert).
    if (watched == m_window && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && m_behavior == platform::PopoverBehavior::Transient && windowShown()
        && !(m_content && m_content->property("keepsEscape").toBool())) {
        performClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
