#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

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
    // unchecked: whoever owns a plug window writes its property.
    QList<QByteArray> plugPaths(const QList<xcb_window_t> &windows);

    static constexpr int maxDepth = 8;
    static constexpr int maxWindows = 512;
    static constexpr int maxPathBytes = 1024;

private:
    XConnection *m_x;
};
