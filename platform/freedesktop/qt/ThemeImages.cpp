/*
 * Turns symbol names into icons of the current icon theme. The constructor first sees to it that
 * Qt has search paths and a theme name, because the lookups here depend on both. systemSymbol then
 * walks the candidates themeNames gives for a symbol, takes the first that really draws, and
 * remembers the outcome under the symbol name. genericApplicationIcon asks for one fixed name and
 * bypasses that cache.
 */
#include "ThemeImages.h"

#include <QDir>
#include <QIcon>
#include <QStandardPaths>

namespace {
struct Mapping {
    const char *symbol;
    QStringList names;
};

const QList<Mapping> &mappings()
{
    // Built once, on the first call, and handed out by reference afterwards. Within a row the
    // order is the preference, so a name put first wins wherever the theme has it.
    static const QList<Mapping> table = {
        {"line.3.horizontal", {"open-menu-symbolic", "application-menu-symbolic", "open-menu"}},
        {"arrow.clockwise", {"view-refresh-symbolic", "view-refresh"}},
        {"chevron.down", {"pan-down-symbolic", "go-down-symbolic", "go-down"}},
        {"chevron.right", {"pan-end-symbolic", "go-next-symbolic", "go-next"}},
        {"ellipsis.circle", {"view-more-symbolic", "view-more-horizontal-symbolic", "view-more"}},
        {"circle.fill", {"media-record-symbolic", "media-record"}},
        {"exclamationmark.triangle", {"dialog-warning-symbolic", "dialog-warning"}},
        {"wifi", {"network-wireless-symbolic", "network-wireless-signal-excellent-symbolic", "network-wireless"}},
        {"battery.100", {"battery-full-symbolic", "battery-level-100-symbolic", "battery"}},
        {"clock", {"preferences-system-time-symbolic", "appointment-soon-symbolic", "alarm-symbolic"}},
        {"play.circle", {"media-playback-start-symbolic", "media-playback-start"}},
        {"moon.fill", {"weather-clear-night-symbolic", "night-light-symbolic"}},
        {"speaker.wave.2", {"audio-volume-medium-symbolic", "audio-volume-high-symbolic", "audio-volume-medium"}},
        {"dot.radiowaves.left.and.right", {"bluetooth-active-symbolic", "network-wireless-hotspot-symbolic", "bluetooth"}},
        {"rectangle.on.rectangle", {"video-joined-displays-symbolic", "video-display-symbolic", "video-display"}},
        {"magnifyingglass", {"system-search-symbolic", "edit-find-symbolic", "system-search"}},
        {"waveform", {"audio-input-microphone-symbolic", "microphone-sensitivity-high-symbolic"}},
        {"keyboard", {"input-keyboard-symbolic", "input-keyboard"}},
        {"rectangle.3.group", {"view-grid-symbolic", "view-app-grid-symbolic", "view-grid"}},
        {"sun.max", {"display-brightness-symbolic", "weather-clear-symbolic"}},
        {"switch.2", {"emblem-system-symbolic", "preferences-system-symbolic", "preferences-system"}},
        {"bell", {"preferences-system-notifications-symbolic", "notifications-symbolic", "notification-symbolic"}},
        {"lock.shield", {"network-vpn-symbolic", "security-high-symbolic", "changes-prevent-symbolic"}},
    };
    return table;
}
} // namespace

ThemeImages::ThemeImages()
{
    ensureIconTheme();
}

void ThemeImages::ensureIconTheme()
{
    // Starts from the paths Qt already has, so these keep their precedence. Only existing folders
    // not yet listed are appended, which makes a repeated call harmless.
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &dir : dataDirs) {
        const QString icons = QDir(dir).filePath(QStringLiteral("icons"));
        if (!paths.contains(icons) && QDir(icons).exists())
            paths.append(icons);
    }
    if (paths != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(paths);
    // A bare "hicolor" counts as no theme here, as it is the common fallback that other themes
    // build on. Any other theme already named is kept.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    if (QIcon::fallbackThemeName().isEmpty())
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

QStringList ThemeImages::themeNames(const QString &symbolName)
{
    for (const Mapping &mapping : mappings()) {
        if (symbolName == QLatin1String(mapping.symbol))
            return mapping.names;
    }
    return {};
}

std::optional<platform::Image> ThemeImages::systemSymbol(const QString &name, const QString &)
{
    // The stored value is itself optional, so the test against constEnd() tells "not looked up
    // yet" from "looked up and absent". The description takes no part in the key.
    const auto cached = m_cache.constFind(name);
    if (cached != m_cache.constEnd())
        return *cached;
    std::optional<platform::Image> result;
    // The first usable candidate wins: for "clock" in a theme with only "alarm-symbolic", two
    // names are passed over and the third is taken.
    for (const QString &themeName : themeNames(name)) {
        if (!QIcon::hasThemeIcon(themeName))
            continue;
        QIcon icon = QIcon::fromTheme(themeName);
        // A theme entry whose file cannot be read (no SVG support) draws nothing.
        if (icon.isNull() || icon.pixmap(16).isNull())
            continue;
        // The image carries the requested symbol name, not the theme name that matched.
        result = platform::Image{icon, name, false};
        break;
    }
    // A miss is stored as well, so an unknown or undrawable symbol costs the search only once per
    // object.
    m_cache.insert(name, result);
    return result;
}

std::optional<platform::Image> ThemeImages::genericApplicationIcon()
{
    const QString name = QStringLiteral("application-x-executable");
    if (!QIcon::hasThemeIcon(name))
        return std::nullopt;
    const QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        return std::nullopt;
    return platform::Image{icon, name, false};
}
