#pragma once

#include "platform/StatusBar.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

class QSystemTrayIcon;

// The program's own tray icon. Qt speaks StatusNotifierItem where a watcher
// exists and XEmbed otherwise.
class QtStatusItem : public QObject, public platform::StatusItem {
    Q_OBJECT

public:
    QtStatusItem();
    ~QtStatusItem() override;

    void setAutosaveName(const QString &name) override;
    bool hasButton() override;
    void setImage(const std::optional<platform::Image> &image) override;
    void setAction(std::function<void()> action) override;
    void setAccessibilityLabel(const QString &label) override;

    QString autosaveName() const { return m_autosaveName; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // Where the icon is on screen, in device-independent pixels: its geometry
    // when the tray tells it (XEmbed), else a point at the pointer position of
    // the last click (a StatusNotifierItem host tells neither, and Qt passes
    // no click point).
    QRect anchorRect() const;

    // Runs the action as a click at `pointer` would; for the virtual session
    // and the benchmarks, which have no panel to click.
    void activate(const QPoint &pointer);

private:
    QSystemTrayIcon *m_tray;
    QString m_autosaveName;
    std::function<void()> m_action;
    QPoint m_lastClick;
    bool m_clicked = false;
};
