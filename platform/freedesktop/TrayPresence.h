#pragma once

#include <QObject>
#include <QString>

class QDBusServiceWatcher;
class XConnection;
#include <xcb/xcb.h>

// Whether the desktop has a tray to show the program's own icon in: an owner
// of the XEmbed system tray selection or a StatusNotifierWatcher. Where there
// is none, a while after start, says once that the icon cannot be shown (on
// standard error, and as a desktop notification where a notification service
// runs), and keeps watching: the toolkit shows the icon when a tray comes.
class TrayPresence : public QObject {
    Q_OBJECT

public:
    // A panel started at login with the program may take a moment to come up.
    static constexpr int graceMs = 3000;
    static const QString absentMessage;

    explicit TrayPresence(XConnection *x, QObject *parent = nullptr); // x may be null
    // As last heard: the tray selection's owner is read at construction and
    // again, without waiting, whenever an X event may have changed it.
    bool isPresent() const { return m_trayOwner || m_sniWatcher; }

Q_SIGNALS:
    void presenceChanged(bool present);

private:
    void onEvent(const xcb_generic_event_t *event);
    void check();
    // Reads the tray selection's owner without waiting, then checks.
    void askOwner();
    void tell();

    XConnection *m_x;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_graceOver = false;
    bool m_told = false;
    bool m_present = false;
    bool m_sniWatcher = false;
    bool m_trayOwner = false;
};
