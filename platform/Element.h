#pragma once

#include "Geometry.h"

#include <QList>
#include <QString>
#include <memory>
#include <variant>

namespace platform {

// An accessibility element: an opaque, reference-counted handle that the
// Accessibility implementation subclasses.
class Element {
public:
    virtual ~Element() = default;
};
using ElementRef = std::shared_ptr<const Element>;
using ElementList = QList<ElementRef>;

// What an attribute read may give. Anything else, or a failed read, is absent.
using AXValue = std::variant<ElementRef, ElementList, QString, Point, Size>;

} // namespace platform
