#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include <xcb/xcb.h>

class XConnection;

// What the panels' own X windows tell beside their accessibility trees: when
// they move, and where the trees of the plugs embedded in them start.
class XPanelWindows : public QObject {
    Q_OBJECT

public:
    explicit XPanelWindows(XConnection *x, QObject *parent = nullptr);

    // Watches these windows (the panels' docks) for moves and resizes, in place
    // of the ones watched before.
    void watch(const QList<xcb_window_t> &windows);

    // The accessibility ids ("bus:path", as the toolkit's bridge makes them)
    // that the GTK plugs inside `windows` publish in _XEMBED_AT_SPI_PATH,
    // unchecked: whoever owns a plug window writes its property.
    QList<QByteArray> plugPaths(const QList<xcb_window_t> &windows);

    static constexpr int maxDepth = 8;
    static constexpr int maxWindows = 512;
    static constexpr int maxPathBytes = 1024;

Q_SIGNALS:
    // A watched window moved or changed its size.
    void moved();

private:
    void onEvent(const xcb_generic_event_t *event);

    struct Geometry {
        qint16 x = 0, y = 0;
        quint16 width = 0, height = 0;
        bool operator==(const Geometry &) const = default;
    };
    XConnection *m_x;
    // The last geometry each watched window reported, apart for synthetic
    // events (root coordinates, sent by the window manager) and real ones
    // (relative to the parent), which would otherwise read as moves.
    QHash<xcb_window_t, Geometry> m_real, m_synthetic;
    QList<xcb_window_t> m_watched;
};
