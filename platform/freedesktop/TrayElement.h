#pragma once

#include "platform/Element.h"
#include "platform/Geometry.h"

#include <QString>

#include <xcb/xcb.h>

// The elements of the tray seam. An item element names its item (a bus
// service and path, or an X window); its reads go to the live mirror, so an
// element of an item that has gone reads as absent.
class TrayElement : public platform::Element {
public:
    // Panel: the panel window that holds an item, read live from X.
    enum class Kind { SystemWide, Application, Bar, SniItem, XEmbedItem, Panel };

    Kind kind = Kind::SystemWide;
    qint32 pid = 0;       // Application, Bar
    QString sniKey;       // SniItem
    xcb_window_t window = XCB_WINDOW_NONE; // XEmbedItem, Panel
    // Panel without a window (Cinnamon draws its panel on the compositor's
    // overlay): the edge of the screen it keeps.
    platform::Rect strip;
};
