#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

// A private virtual desktop for one desktop test executable, started and stopped
// through scripts/session: its own Xvfb display, session bus, openbox, a panel
// at the top and, on request, real tray applications. startWayland() starts the
// Wayland kind through scripts/wlsession instead: headless sway, waybar with its
// tray, a virtual pointer for clicks, the same bus and folders.
//
// XConnection opens DISPLAY once per process, so a test calls exportEnvironment()
// before anything touches the X connection: one executable, one session.
class VirtualSession {
public:
    VirtualSession();
    ~VirtualSession(); // stops the session
    VirtualSession(const VirtualSession &) = delete;
    VirtualSession &operator=(const VirtualSession &) = delete;

    // panel: "xfce4", "lxqt", "tint2" or "none", or two joined by "+"; apps: any of yad, copyq, keepassxc,
    // xpad, xterm; layout: a folder of scripts/session.d/layouts (bottom, left, scale2, ...), or empty.
    // Returns once every part is up (the script's waits are bounded); false with errorString() otherwise.
    bool start(const QString &panel = QStringLiteral("xfce4"), const QStringList &apps = {}, bool a11y = false,
        const QString &layout = QString());
    // The Wayland kind; apps: any of copyq, keepassxc, nm-applet (menu-only), foot (a window).
    bool startWayland(const QStringList &apps = {}, bool a11y = false);
    bool isWayland() const { return m_wayland; }
    void stop();
    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }

    // The session's folder (HOME, XDG folders, logs, the yad click mark live under it).
    QString dir() const;
    QString display() const { return m_env.value(QStringLiteral("DISPLAY")); }
    QString waylandDisplay() const { return m_env.value(QStringLiteral("WAYLAND_DISPLAY")); }
    // The system environment with the session's DISPLAY, bus, HOME and XDG folders in place.
    QProcessEnvironment processEnvironment() const { return m_env; }
    // Puts the session's values into this process's environment.
    void exportEnvironment() const;

    // Starts a program inside the session. The session owns it and ends it by its pid on stop().
    QProcess *startProcess(const QString &program, const QStringList &arguments = {});
    // Runs a program inside the session to its end (bounded); its exit code, or -1 when it did not finish.
    int run(const QString &program, const QStringList &arguments = {}, int timeoutMs = 10000,
            QByteArray *output = nullptr);
    // The whole screen as a PNG. On Wayland the pointer moves to the bottom right corner first (the
    // cursor is drawn into the picture).
    bool screenshot(const QString &file);
    // Wayland only: moves the virtual pointer to a point of the layout (logical pixels), and clicks
    // there with Qt::LeftButton, Qt::RightButton or Qt::MiddleButton.
    bool movePointer(int x, int y);
    bool click(int x, int y, Qt::MouseButton button = Qt::LeftButton);

    // Runs the event loop until condition() holds or timeoutMs passes, re-checking after
    // every batch of events (and at least every 20 ms, for conditions that no event of
    // this process announces, such as another process ending). True when it held.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);

    // The recorded pid of a session process ("yad", "xfce4-panel", "Xvfb", ...), or 0.
    qint64 pidOf(const QString &name) const;

    static QString scriptPath();
    static QString waylandScriptPath();

private:
    bool launch(const QStringList &arguments);
    bool invokeScript(const QStringList &arguments, int timeoutMs, QByteArray *output);

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QString m_error;
    bool m_running = false;
    bool m_wayland = false;
};
