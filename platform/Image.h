#pragma once

#include <QIcon>
#include <QString>
#include <optional>

namespace platform {

// The platform's image: what views draw for an application or an item.
// `name` says where it came from (a theme or symbol name, an application's
// icon name); an empty image has neither icon nor name.
struct Image {
    QIcon icon;
    QString name;
    bool isTemplate = false; // drawn in the foreground colour of the place it stands in

    bool isEmpty() const { return icon.isNull() && name.isEmpty(); }
    void setTemplate(bool on) { isTemplate = on; }
};

class Images {
public:
    virtual ~Images() = default;
    // The symbol image of that name (a theme icon here), absent when the theme has none.
    virtual std::optional<Image> systemSymbol(const QString &name, const QString &accessibilityDescription) = 0;
    // The desktop's generic application icon, absent when the theme has none.
    virtual std::optional<Image> genericApplicationIcon() = 0;
    // A new empty image.
    virtual Image emptyImage() { return Image{}; }
};

} // namespace platform
