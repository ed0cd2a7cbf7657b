#pragma once

#include "platform/Image.h"

#include <QHash>
#include <QStringList>

// Symbol images from the freedesktop icon theme. Each symbol name the views
// and the item icons use maps to a few symbolic theme names, tried in order.
class ThemeImages : public platform::Images {
public:
    ThemeImages();

    std::optional<platform::Image> systemSymbol(const QString &name, const QString &accessibilityDescription) override;
    std::optional<platform::Image> genericApplicationIcon() override;

    // The theme names tried for a symbol; empty for a name this desktop does not know.
    static QStringList themeNames(const QString &symbolName);
    // Makes theme lookups work where the platform plugin names no theme
    // (offscreen, a bare X session): the XDG icon folders and Adwaita.
    static void ensureIconTheme();

private:
    QHash<QString, std::optional<platform::Image>> m_cache;
};
