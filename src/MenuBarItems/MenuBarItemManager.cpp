#include "MenuBarItemManager.h"

#include "MenuBarHider.h"

#include "platform/Platform.h"

#include <QCollator>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {
MenuBarItemManager *s_shared = nullptr;

const platform::WorkspaceNotification observedNotifications[] = {
    platform::WorkspaceNotification::DidLaunchApplication,
    platform::WorkspaceNotification::DidTerminateApplication,
    platform::WorkspaceNotification::DidActivateApplication,
    platform::WorkspaceNotification::DidHideApplication,
    platform::WorkspaceNotification::DidUnhideApplication,
};

// A child lower than this below the top of its bar is not in the bar's row
// (a menu or a window the application parked under it).
constexpr double maximumRowOffset = 60.0;

struct SymbolRow {
    QList<QLatin1StringView> matches;
    QLatin1StringView symbol;
};

const QList<SymbolRow> &symbolTable()
{
    using L = QLatin1StringView;
    static const QList<SymbolRow> table = {
        {{L("wi-fi"), L("wifi")}, L("wifi")},
        {{L("battery")}, L("battery.100")},
        {{L("clock"), L("time")}, L("clock")},
        {{L("now playing")}, L("play.circle")},
        {{L("focus")}, L("moon.fill")},
        {{L("sound"), L("volume"), L("audio")}, L("speaker.wave.2")},
        {{L("airdrop")}, L("dot.radiowaves.left.and.right")},
        {{L("bluetooth")}, L("dot.radiowaves.left.and.right")},
        {{L("mirroring")}, L("rectangle.on.rectangle")},
        {{L("search"), L("spotlight")}, L("magnifyingglass")},
        {{L("siri")}, L("waveform")},
        {{L("keyboard")}, L("keyboard")},
        {{L("stage manager")}, L("rectangle.3.group")},
        {{L("brightness"), L("display")}, L("sun.max")},
        {{L("control center")}, L("switch.2")},
        {{L("notification")}, L("bell")},
        {{L("vpn")}, L("lock.shield")},
    };
    return table;
}

template<typename T>
std::optional<T> valueAttribute(const platform::ElementRef &element, const QString &attribute)
{
    if (!element)
        return std::nullopt;
    const auto value = platform::current().accessibility.copyAttributeValue(element, attribute);
    if (!value)
        return std::nullopt;
    const T *decoded = std::get_if<T>(&*value);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool isFinite(const platform::Point &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool isFinite(const platform::Size &s)
{
    return std::isfinite(s.width) && std::isfinite(s.height);
}

// Points and sizes: a value that is no number is as good as none.
template<typename T>
std::optional<T> geometryAttribute(const platform::ElementRef &element, const QString &attribute)
{
    auto value = valueAttribute<T>(element, attribute);
    if (value && !isFinite(*value))
        return std::nullopt;
    return value;
}

std::optional<QString> nonEmptyText(const platform::ElementRef &element, const QString &attribute)
{
    auto text = valueAttribute<QString>(element, attribute);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}
} // namespace

MenuBarItemManager::MenuBarItemManager() : m_authorized(platform::current().accessibility.isProcessTrusted()) { }

MenuBarItemManager &MenuBarItemManager::shared()
{
    if (!s_shared)
        s_shared = new MenuBarItemManager;
    return *s_shared;
}

void MenuBarItemManager::resetSharedForTesting()
{
    delete std::exchange(s_shared, nullptr);
}

void MenuBarItemManager::start()
{
    setAuthorized(platform::current().accessibility.isProcessTrusted());
    refresh();
    auto &workspace = platform::current().workspace;
    for (const auto name : observedNotifications) {
        // The refresh runs as a task of its own, never inside the desktop's callback.
        m_observers.append(workspace.addObserver(name, [manager = QPointer<MenuBarItemManager>(this)] {
            platform::current().mainQueue.async([manager] {
                if (manager)
                    manager->refresh();
            });
        }));
    }
}

void MenuBarItemManager::refresh()
{
    auto &p = platform::current();
    setAuthorized(p.accessibility.isProcessTrusted());
    if (!m_authorized) {
        setItems({});
        MenuBarHider::shared().apply({}, std::nullopt);
        return;
    }

    const qint32 ownPid = p.process.processIdentifier();
    const QList<MenuBarItem> all = enumerate(true);
    QList<MenuBarItem> others;
    others.reserve(all.size());
    std::optional<platform::Rect> avoid;
    bool ownSeen = false;
    for (const auto &item : all) {
        if (item.pid != ownPid) {
            others.append(item);
        } else if (!ownSeen) {
            ownSeen = true;
            avoid = item.frame;
        }
    }
    setItems(std::move(others));
    MenuBarHider::shared().apply(m_items, avoid);
}

QList<MenuBarItem> MenuBarItemManager::enumerate(bool includeOwn)
{
    auto &p = platform::current();
    const qint32 ownPid = p.process.processIdentifier();

    QList<MenuBarItem> items;
    for (const auto &app : p.workspace.runningApplications()) {
        if (!app)
            continue;
        const qint32 pid = app->processIdentifier();
        if (!includeOwn && pid == ownPid)
            continue;

        const platform::ElementRef appElement = p.accessibility.createApplication(pid);
        const platform::ElementRef bar = extrasMenuBar(appElement);
        if (!bar)
            continue;
        const std::optional<platform::ElementList> kids = children(bar);
        if (!kids)
            continue;
        // Positions count from the top of the bar, so a panel at the foot of the screen keeps its items.
        const double barTop = geometryAttribute<platform::Point>(bar, platform::Attribute::Position)
                                      .value_or(platform::Point{})
                                      .y;

        const std::optional<QString> localizedName = app->localizedName();
        const std::optional<QString> bundleId = app->bundleIdentifier();
        const QString appName = localizedName ? *localizedName : bundleId.value_or(QStringLiteral("Unknown"));

        QSet<QString> titles;
        for (qsizetype i = 0; i < kids->size(); ++i) {
            const platform::ElementRef &child = kids->at(i);
            // A hole in the list keeps its index, as any other skipped child does.
            if (!child)
                continue;
            const auto position = pointAttribute(child, platform::Attribute::Position);
            if (position && position->y - barTop > maximumRowOffset)
                continue;

            QString title;
            if (auto description = nonEmptyText(child, platform::Attribute::Description))
                title = std::move(*description);
            else if (auto text = nonEmptyText(child, platform::Attribute::Title))
                title = std::move(*text);
            else
                title = localizedName.value_or(QStringLiteral("Item"));

            if (titles.contains(title))
                continue;
            titles.insert(title);

            const auto size = sizeAttribute(child, platform::Attribute::Size);

            MenuBarItem item;
            item.id = QString::number(pid) + QLatin1Char('-') + QString::number(i);
            item.pid = pid;
            item.appName = appName;
            item.icon = icon(title, app);
            item.title = std::move(title);
            if (position && size)
                item.frame = platform::Rect(*position, *size);
            item.element = child;
            items.append(std::move(item));
        }
    }

    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(), [&collator](const MenuBarItem &a, const MenuBarItem &b) {
        const int byName = collator.compare(a.appName, b.appName);
        if (byName != 0)
            return byName < 0;
        return collator.compare(a.title, b.title) < 0;
    });
    return items;
}

platform::ElementRef MenuBarItemManager::extrasMenuBar(const platform::ElementRef &application)
{
    return valueAttribute<platform::ElementRef>(application, platform::Attribute::ExtrasMenuBar).value_or(nullptr);
}

std::optional<platform::ElementList> MenuBarItemManager::children(const platform::ElementRef &element)
{
    return valueAttribute<platform::ElementList>(element, platform::Attribute::Children);
}

std::optional<platform::Point> MenuBarItemManager::pointAttribute(const platform::ElementRef &element,
                                                                  const QString &attribute)
{
    return geometryAttribute<platform::Point>(element, attribute);
}

std::optional<platform::Size> MenuBarItemManager::sizeAttribute(const platform::ElementRef &element,
                                                                const QString &attribute)
{
    return geometryAttribute<platform::Size>(element, attribute);
}

std::optional<QString> MenuBarItemManager::symbolName(const QString &title)
{
    QString normalized = title.toLower();
    normalized.replace(QChar(0x2010), QLatin1Char('-'));
    normalized.replace(QChar(0x2011), QLatin1Char('-'));
    for (const auto &row : symbolTable()) {
        for (const auto &match : row.matches) {
            if (normalized.contains(match))
                return QString(row.symbol);
        }
    }
    return std::nullopt;
}

platform::Image MenuBarItemManager::icon(const QString &title, const platform::ApplicationRef &app)
{
    auto &images = platform::current().images;
    if (const auto symbol = symbolName(title)) {
        if (auto image = images.systemSymbol(*symbol, title)) {
            image->setTemplate(true);
            return std::move(*image);
        }
    }
    if (app) {
        if (auto appIcon = app->icon())
            return std::move(*appIcon);
    }
    if (auto generic = images.genericApplicationIcon())
        return std::move(*generic);
    return images.emptyImage();
}

void MenuBarItemManager::setItems(QList<MenuBarItem> items)
{
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

void MenuBarItemManager::setAuthorized(bool authorized)
{
    m_authorized = authorized;
    Q_EMIT authorizedChanged();
}
