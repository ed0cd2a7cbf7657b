/*
 * Converts the tray item structures to and from D-Bus arguments, and tells a timed-out call from
 * an error the peer gave itself. Each pair of operators must name the same fields in the same
 * order, since that order is the wire signature: (iiay) for a pixmap, (sa(iiay)ss) for a tooltip.
 */
#include "SniTypes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>

QDBusArgument &operator<<(QDBusArgument &a, const SniIconPixmap &p)
{
    a.beginStructure();
    a << p.width << p.height << p.bytes;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, SniIconPixmap &p)
{
    a.beginStructure();
    a >> p.width >> p.height >> p.bytes;
    a.endStructure();
    return a;
}

QDBusArgument &operator<<(QDBusArgument &a, const SniToolTip &t)
{
    a.beginStructure();
    a << t.iconName << t.pixmaps << t.title << t.text;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, SniToolTip &t)
{
    a.beginStructure();
    a >> t.iconName >> t.pixmaps >> t.title >> t.text;
    a.endStructure();
    return a;
}

void registerSniTypes()
{
    // A function-local static runs its initialiser once, so repeated calls cost nothing.
    static const bool done = [] {
        qDBusRegisterMetaType<SniIconPixmap>();
        qDBusRegisterMetaType<SniIconPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    Q_UNUSED(done);
}

bool isSilence(const QDBusMessage &m)
{
    const QString error = m.errorName();
    return error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || error == QLatin1String("org.freedesktop.DBus.Error.Timeout");
}
