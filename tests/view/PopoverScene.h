#pragma once

#include "FakePlatform.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

// The real popover views over the real models on the fake platform, in an
// offscreen Qt Quick window. Script the fake, then call build(); the models
// refresh when the window comes on screen, as the popover does.
class PopoverScene {
public:
    PopoverScene();
    ~PopoverScene();

    FakePlatform fake;

    FakeApplicationPtr addRegular(qint32 pid, const QString &name, bool hidden = false, bool active = false);
    FakeApplicationPtr addBackground(qint32 pid, const QString &name);
    // An application with one tray item per title, all in one bar.
    FakeApplicationPtr addItems(qint32 pid, const QString &appName, const QStringList &titles);
    // `count` background applications named "<prefix> 01" … in name order.
    void addBackgroundApps(int count, qint32 firstPid = 500, const QString &prefix = QStringLiteral("Agent"));

    // Builds the root view, puts it in the window and shows the window.
    void build();
    QQuickWindow *window() const { return m_window.get(); }
    QQuickItem *root() const { return m_root; }
    QObject *backend() const;

    // Lays out and draws; call after any change before reading positions.
    void settle();

    // Items with that objectName under the root, in tree order; only the
    // visible ones unless asked otherwise.
    QList<QQuickItem *> findAll(const QString &objectName, bool visibleOnly = true) const;
    QQuickItem *find(const QString &objectName) const; // the first visible one, or null
    // A left click at the item's centre, as the user would.
    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton);

private:
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_root = nullptr;
};
