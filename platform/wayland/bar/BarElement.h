#pragma once

#include "platform/Element.h"
#include "platform/Geometry.h"

#include <QString>

// The elements of the bar's tray seam. An item element names its item (bus
// service and path); its reads go to the live mirror, so an element of an item
// that has gone reads as absent.
class BarElement : public platform::Element {
public:
    // Panel: the bar that holds the items, the strip it keeps on the output.
    enum class Kind { SystemWide, Application, Bar, Item, Panel };

    Kind kind = Kind::SystemWide;
    qint32 pid = 0; // Application, Bar
    QString sniKey; // Item
    platform::Rect strip; // Panel
};
