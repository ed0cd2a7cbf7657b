#include "DBusMenu.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDateTime>
#include <QMenu>
#include <QPointer>

namespace {

const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
QPointer<QMenu> shownMenu;

struct Entry {
    int id = 0;
    QVariantMap properties;
    QList<Entry> children;
};

// (ia{sv}av); children are variants holding the same structure.
bool readEntry(const QDBusArgument &arg, Entry &entry, int depth)
{
    if (depth > 16 || arg.currentSignature() != QLatin1String("(ia{sv}av)"))
        return false;
    arg.beginStructure();
    arg >> entry.id;
    arg >> entry.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant v;
        arg >> v;
        const QVariant inner = v.variant();
        if (inner.metaType() != QMetaType::fromType<QDBusArgument>())
            continue; // a child that is no entry is left out
        Entry child;
        if (readEntry(inner.value<QDBusArgument>(), child, depth + 1))
            entry.children.append(child);
    }
    arg.endArray();
    arg.endStructure();
    return true;
}

bool boolProperty(const QVariantMap &p, const char *name, bool fallback)
{
    const QVariant v = p.value(QString::fromLatin1(name));
    return v.metaType().id() == QMetaType::Bool ? v.toBool() : fallback;
}

QString stringProperty(const QVariantMap &p, const char *name)
{
    const QVariant v = p.value(QString::fromLatin1(name));
    return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

// dbusmenu marks the mnemonic with '_' ("__" is a literal underscore); Qt uses '&'.
QString menuText(const QString &label)
{
    QString text;
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QChar c = label.at(i);
        if (c == QLatin1Char('&'))
            text += QStringLiteral("&&");
        else if (c == QLatin1Char('_') && i + 1 < label.size() && label.at(i + 1) == QLatin1Char('_'))
            text += QLatin1Char('_'), ++i;
        else if (c == QLatin1Char('_'))
            text += QLatin1Char('&');
        else
            text += c;
    }
    return text;
}

void sendClicked(QDBusConnection bus, const QString &service, const QString &path, int id)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, menuInterface, QStringLiteral("Event"));
    m << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0)))
      << quint32(QDateTime::currentSecsSinceEpoch());
    bus.asyncCall(m, DBusMenu::callTimeoutMs);
}

int fill(
    QMenu *menu, const QList<Entry> &entries, const QDBusConnection &bus, const QString &service, const QString &path)
{
    int shown = 0;
    for (const Entry &e : entries) {
        if (!boolProperty(e.properties, "visible", true))
            continue;
        if (stringProperty(e.properties, "type") == QLatin1String("separator")) {
            menu->addSeparator();
            continue;
        }
        const QString text = menuText(stringProperty(e.properties, "label"));
        QAction *action = nullptr;
        if (!e.children.isEmpty()) {
            QMenu *sub = menu->addMenu(text);
            fill(sub, e.children, bus, service, path);
            action = sub->menuAction();
        } else {
            action = menu->addAction(text);
            const int id = e.id;
            QObject::connect(
                action, &QAction::triggered, menu, [bus, service, path, id] { sendClicked(bus, service, path, id); });
        }
        action->setEnabled(boolProperty(e.properties, "enabled", true));
        const QString toggle = stringProperty(e.properties, "toggle-type");
        if (toggle == QLatin1String("checkmark") || toggle == QLatin1String("radio")) {
            action->setCheckable(true);
            const QVariant state = e.properties.value(QStringLiteral("toggle-state"));
            action->setChecked(state.metaType().id() == QMetaType::Int && state.toInt() == 1);
        }
        ++shown;
    }
    return shown;
}

} // namespace

QMenu *DBusMenu::build(
    const QDBusConnection &bus, const QString &service, const QString &path, const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u(ia{sv}av)")
        || reply.arguments().size() != 2)
        return nullptr;
    const QVariant layout = reply.arguments().at(1);
    if (layout.metaType() != QMetaType::fromType<QDBusArgument>())
        return nullptr;
    Entry root;
    if (!readEntry(layout.value<QDBusArgument>(), root, 0))
        return nullptr;
    auto *menu = new QMenu;
    if (fill(menu, root.children, bus, service, path) == 0) {
        delete menu;
        return nullptr;
    }
    return menu;
}

bool DBusMenu::show(const QDBusConnection &bus, const QString &service, const QString &path, const QPoint &at)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    QDBusConnection b = bus;
    // Menus built on demand fill themselves in on AboutToShow; the answer does not matter.
    QDBusMessage about = QDBusMessage::createMethodCall(service, path, menuInterface, QStringLiteral("AboutToShow"));
    about << 0;
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, menuInterface, QStringLiteral("GetLayout"));
    get << 0 << -1 << QStringList();
    QDBusPendingCall a = b.asyncCall(about, callTimeoutMs);
    QDBusPendingCall g = b.asyncCall(get, callTimeoutMs);
    a.waitForFinished();
    g.waitForFinished();
    QMenu *menu = build(bus, service, path, g.reply());
    if (!menu)
        return false;
    if (shownMenu)
        shownMenu->deleteLater();
    shownMenu = menu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
    return true;
}

QMenu *DBusMenu::current() { return shownMenu.data(); }
