#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <memory>

#include <xcb/xcb.h>

class XConnection;

// What the panels' own X windows tell beside their accessibility trees: where
// the trees of the plugs embedded in them start.
class XPanelWindows : public QObject {
    Q_OBJECT

public:
    explicit XPanelWindows(XConnection *x, QObject *parent = nullptr);

    // The accessibility ids ("bus:path", as the toolkit's bridge makes them)
    // that the GTK plugs inside `windows` publish in _XEMBED_AT_SPI_PATH,
    // unchecked: whoever owns a plug window writes its property. Answered from
    // the last read, and read again without waiting: changed() tells when that
    // read finds others. In start-up's first batch the read is awaited.
    QList<QByteArray> plugPaths(const QList<xcb_window_t> &windows);

    static constexpr int maxDepth = 8;
    static constexpr int maxWindows = 512;
    static constexpr int maxPathBytes = 1024;

Q_SIGNALS:
    void changed();

private:
    struct Read;
    void readLevel(const std::shared_ptr<Read> &read, const QList<xcb_window_t> &level);
    void readDone(std::shared_ptr<Read> read); // a copy: it may be m_reading, which it clears

    XConnection *m_x;
    QList<QByteArray> m_paths; // the last read's
    QList<xcb_window_t> m_windows; // what it was read below
    std::shared_ptr<Read> m_reading;
    bool m_readAgain = false; // asked while a read was out
    bool m_awaiting = false;
};
