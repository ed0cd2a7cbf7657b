#pragma once

#include "platform/StatusBar.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <functional>
#include <optional>

class QQuickWindow;
class QScreen;

// The popover: a frameless Qt Quick window with the root view, placed at the
// status item's icon. Transient popovers close when the window stops being
// active, because a Qt 6.4 popup window does not close on an outside click.
class QtPopover : public QObject, public platform::Popover {
    Q_OBJECT

public:
    QtPopover();
    ~QtPopover() override;

    void setBehavior(platform::PopoverBehavior behavior) override;
    void setAnimates(bool animates) override;
    void setContentView(QObject *rootView) override;
    bool hasContentView() override;
    bool isShown() override;
    void performClose() override;
    void show(const platform::StatusItemRef &relativeTo, platform::RectEdge edge) override;
    void makeKeyWindow() override;

    // The popover's window, made on first use.
    QQuickWindow *window() const;
    QQuickItem *contentView() const { return m_content; }
    platform::PopoverBehavior behavior() const { return m_behavior; }

    // Where a popover of `size` goes for an icon at `anchor`: below it, or
    // above it when the icon is in the lower half of the screen (a bottom
    // panel), centred on it and kept inside `available`.
    static QRect placement(const QRect &anchor, const QSize &size, const QRect &screen, const QRect &available);

    // Milliseconds on a monotonic clock; tests put their own in to step through the closing-click window.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    // The first frame after show() has been drawn.
    void frameShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // How the window is anchored, placed, shown and hidden; a desktop that
    // places windows itself (Wayland's layer surfaces) puts its own here.
    virtual QRect anchorFor(const platform::StatusItemRef &relativeTo);
    virtual void setWindowGeometry(const QRect &geometry);
    virtual void showWindow();
    virtual void hideWindow();
    virtual bool windowShown() const;

private:
    void resizeToContent();
    void place();
    void onActiveChanged();
    // A close before the first frame: no frame is awaited any more.
    void stopAwaitingFrame();

    void makeWindow();

    QQuickWindow *m_window = nullptr;
    QPointer<QQuickItem> m_content;
    platform::PopoverBehavior m_behavior = platform::PopoverBehavior::ApplicationDefined;
    bool m_animates = true;
    bool m_wasActive = false;
    bool m_awaitingFrame = false;
    QRect m_anchor;
    // When the window last closed itself on losing the focus. A click on the
    // tray icon takes the focus on some panels: it then arrives just after the
    // close and must count as the closing click, not open the popover again.
    std::optional<qint64> m_autoClosedAt;
    QPoint m_autoClosedPointer; // where the pointer was when the focus went
    Clock m_clock;
};
