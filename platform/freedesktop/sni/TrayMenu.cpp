/*
 * Builds a QMenu from a dbusmenu layout, puts it on screen and reports what the user does with it
 * back to the application that owns the layout. The caller sends readLayout(), parses the reply
 * and hands its root to open(), which fills the menu, subscribes to the change signals and shows
 * it. While the menu is open, a change signal leads to a fresh read of the whole layout and a
 * rebuild in the same QMenu. Hiding the menu ends the subscriptions and schedules the object's
 * deletion. One menu at a time is current, held in a file-wide pointer.
 */
#include "TrayMenu.h"

#include <QActionGroup>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QWindow>
#include <algorithm>

namespace {

// Does not own the menu: the object deletes itself after closing, and the QPointer then turns null
// by itself.
QPointer<TrayMenu> openMenu;
TrayMenu::Presenter presenter;

// An icon's PNG bytes larger than this are not decoded.
constexpr qsizetype maxIconBytes = 1 << 20;

// Whether fill() would show anything of these entries.
bool showsAnything(const QList<DBusMenu::Entry> &entries)
{
    return std::any_of(entries.cbegin(), entries.cend(), [](const DBusMenu::Entry &e) {
        return DBusMenu::boolProperty(e.properties, "visible", true)
            && DBusMenu::stringProperty(e.properties, "type") != QLatin1String("separator");
    });
}

} // namespace

TrayMenu::TrayMenu(const QDBusConnection &bus, const QString &service, const QString &path)
    : m_bus(bus)
    , m_service(service)
    , m_path(path)
{ }

TrayMenu::~TrayMenu()
{
    // The QMenu has no parent to delete it, so it goes with this object.
    if (m_menu)
        m_menu->deleteLater();
}

TrayMenu *TrayMenu::current() { return openMenu.data(); }

void TrayMenu::setPresenter(Presenter p) { presenter = std::move(p); }

void TrayMenu::closeCurrent()
{
    // Closing emits aboutToHide, so onClosed() does the rest: the event, the disconnects and the
    // deletion.
    if (openMenu && openMenu->m_menu)
        openMenu->m_menu->close();
}

bool TrayMenu::canOpen(const QDBusConnection &bus)
{
    // QMenu is a widget and needs a QApplication; with a plain QGuiApplication the cast gives
    // null.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) && bus.isConnected();
}

QDBusPendingCall TrayMenu::readLayout(
    const QDBusConnection &bus, const QString &service, const QString &path, int timeoutMs)
{
    // Menus built on demand fill themselves in on AboutToShow; its answer does
    // not matter, but it goes first so the layout asked next is the filled one.
    bus.asyncCall(DBusMenu::aboutToShowCall(service, path, 0), timeoutMs);
    return bus.asyncCall(DBusMenu::layoutCall(service, path), timeoutMs);
}

bool TrayMenu::open(const QDBusConnection &bus, const QString &service, const QString &path,
    const DBusMenu::Entry &root, const QPoint &at)
{
    if (!canOpen(bus))
        return false;
    // connect() is not const; the copy refers to the same bus connection.
    QDBusConnection b = bus;
    auto *menu = new TrayMenu(bus, service, path);
    // Built before the current menu is closed, so a layout with nothing to show leaves that menu
    // open.
    if (!menu->build(root)) {
        delete menu;
        return false;
    }
    // Must come before openMenu is reassigned, or it would close the new menu and not the old one.
    closeCurrent();
    openMenu = menu;
    b.connect(service, path, DBusMenu::interfaceName, QStringLiteral("LayoutUpdated"), menu,
        SLOT(onLayoutUpdated(uint, int)));
    b.connect(service, path, DBusMenu::interfaceName, QStringLiteral("ItemsPropertiesUpdated"), menu,
        SLOT(onItemsPropertiesUpdated(QDBusMessage)));
    QMenu *m = menu->m_menu;
    connect(m, &QMenu::aboutToHide, menu, &TrayMenu::onClosed);
    // The menu belongs to no window of ours: the popover that asked for it
    // closes as it loses the focus to the menu, and must not take the menu along.
    m->winId();
    // The window handle exists only once winId() has created the native window.
    if (QWindow *w = m->windowHandle())
        w->setTransientParent(nullptr);
    if (presenter.show)
        presenter.show(m, at);
    else
        m->popup(at);
    // Id 0 is the root of the layout, here the menu as a whole.
    DBusMenu::sendEvent(bus, service, path, 0, QStringLiteral("opened"));
    return true;
}

bool TrayMenu::build(const DBusMenu::Entry &root)
{
    if (!m_menu) {
        // Made once: a rebuild refills the same QMenu, which keeps it on screen and its
        // aboutToHide connection intact.
        m_menu = new QMenu;
        m_menu->setObjectName(QStringLiteral("lumarch-tray-menu"));
    }
    m_menu->clear();
    m_actions.clear();
    return fill(m_menu, root.children) > 0;
}

int TrayMenu::fill(QMenu *menu, const QList<DBusMenu::Entry> &entries)
{
    // Counts entries, not separators: a label, a separator and a hidden entry give 1. An inline
    // submenu adds the count of its children and nothing for its heading.
    int shown = 0;
    for (const DBusMenu::Entry &e : entries) {
        if (!DBusMenu::boolProperty(e.properties, "visible", true))
            continue;
        if (DBusMenu::stringProperty(e.properties, "type") == QLatin1String("separator")) {
            menu->addSeparator();
            continue;
        }
        const QString text = DBusMenu::menuText(DBusMenu::stringProperty(e.properties, "label"));
        QAction *action = nullptr;
        // An entry may announce a submenu before it has children; they can be filled in when it is
        // about to show.
        const bool submenu = !e.children.isEmpty()
            || DBusMenu::stringProperty(e.properties, "children-display") == QLatin1String("submenu");
        if (submenu && presenter.inlineSubmenus) {
            if (!showsAnything(e.children))
                continue;
            menu->addSection(text);
            shown += fill(menu, e.children);
            continue;
        }
        if (submenu) {
            QMenu *sub = menu->addMenu(text);
            fill(sub, e.children);
            action = sub->menuAction();
            const int id = e.id;
            connect(sub, &QMenu::aboutToShow, this, [this, id] {
                // The answer is not read: if the application changes the submenu, its
                // LayoutUpdated signal brings the new entries.
                m_bus.asyncCall(DBusMenu::aboutToShowCall(m_service, m_path, id), DBusMenu::callTimeoutMs);
                DBusMenu::sendEvent(m_bus, m_service, m_path, id, QStringLiteral("opened"));
            });
            connect(sub, &QMenu::aboutToHide, this,
                [this, id] { DBusMenu::sendEvent(m_bus, m_service, m_path, id, QStringLiteral("closed")); });
        } else {
            action = menu->addAction(text);
            // Copied because `e` refers to a layout that is gone by the time the entry is clicked.
            const int id = e.id;
            connect(action, &QAction::triggered, this, [this, id] {
                m_chosen = true;
                DBusMenu::sendEvent(m_bus, m_service, m_path, id, QStringLiteral("clicked"));
            });
        }
        applyProperties(action, e.properties);
        m_actions.insert(e.id, action);
        ++shown;
    }
    return shown;
}

void TrayMenu::applyProperties(QAction *action, const QVariantMap &p)
{
    action->setEnabled(DBusMenu::boolProperty(p, "enabled", true));
    const QString toggle = DBusMenu::stringProperty(p, "toggle-type");
    if (toggle == QLatin1String("checkmark") || toggle == QLatin1String("radio")) {
        action->setCheckable(true);
        const QVariant state = p.value(QStringLiteral("toggle-state"));
        // Only an int of exactly 1 is checked; 0, -1, a missing value or another type is not.
        action->setChecked(state.metaType().id() == QMetaType::Int && state.toInt() == 1);
        if (toggle == QLatin1String("radio")) {
            // A radio mark is drawn as such only inside an exclusive group.
            auto *group = new QActionGroup(action);
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
            group->addAction(action);
        }
    }
    const QString iconName = DBusMenu::stringProperty(p, "icon-name");
    const QVariant data = p.value(QStringLiteral("icon-data"));
    // A name with a slash is a path, not a theme name, and is not looked up; icon-data is tried in
    // its place.
    if (!iconName.isEmpty() && !iconName.contains(QLatin1Char('/'))) {
        action->setIcon(QIcon::fromTheme(iconName));
    } else if (data.metaType().id() == QMetaType::QByteArray && data.toByteArray().size() <= maxIconBytes) {
        QPixmap pixmap;
        if (pixmap.loadFromData(data.toByteArray(), "PNG"))
            action->setIcon(QIcon(pixmap));
    }
}

void TrayMenu::fetchLayout()
{
    if (m_fetching) {
        // A burst of changes: one more read once this one is in.
        m_fetchAgain = true;
        return;
    }
    m_fetching = true;
    // Being a child of this object, the watcher dies with it, and a late reply is then not
    // handled.
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(DBusMenu::layoutCall(m_service, m_path), DBusMenu::callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Cleared first, or the fetchLayout() call below would only set the flag again. Five
        // signals during one read set m_fetchAgain once and so cost one more read, not five.
        m_fetching = false;
        // The new entries are tested before build() is called, because build() empties the menu
        // before it fills it. A menu already hidden but not yet deleted is left alone.
        const auto root = DBusMenu::parseLayout(watcher->reply());
        // A menu that became empty or unreadable keeps what it showed.
        if (root && m_menu && m_menu->isVisible() && showsAnything(root->children) && build(*root)) {
            m_menu->adjustSize();
            Q_EMIT rebuilt();
        }
        if (m_fetchAgain) {
            m_fetchAgain = false;
            fetchLayout();
        }
    });
}

// The revision and the parent id are ignored: the whole layout is read again, whichever part
// changed.
void TrayMenu::onLayoutUpdated(uint, int) { fetchLayout(); }

void TrayMenu::onItemsPropertiesUpdated(const QDBusMessage &) { fetchLayout(); }

void TrayMenu::onClosed()
{
    DBusMenu::sendEvent(m_bus, m_service, m_path, 0, QStringLiteral("closed"));
    // Arguments must match those given to connect() in open(). From here on, changes no longer
    // start reads for a closed menu.
    m_bus.disconnect(m_service, m_path, DBusMenu::interfaceName, QStringLiteral("LayoutUpdated"), this,
        SLOT(onLayoutUpdated(uint, int)));
    m_bus.disconnect(m_service, m_path, DBusMenu::interfaceName, QStringLiteral("ItemsPropertiesUpdated"), this,
        SLOT(onItemsPropertiesUpdated(QDBusMessage)));
    // A chosen entry's triggered() comes after aboutToHide: the object stays for it.
    deleteLater();
}
