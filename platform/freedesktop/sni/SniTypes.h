#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

class QDBusArgument;
class QDBusMessage;

// An item's pixmap: (width, height, ARGB32 in network byte order).
struct SniIconPixmap {
    qint32 width = 0, height = 0;
    QByteArray bytes;
};
using SniIconPixmaps = QList<SniIconPixmap>;

// ToolTip: icon name, icon pixmaps, title, text.
struct SniToolTip {
    QString iconName;
    SniIconPixmaps pixmaps;
    QString title, text;
};

Q_DECLARE_METATYPE(SniIconPixmap)
Q_DECLARE_METATYPE(SniToolTip)

QDBusArgument &operator<<(QDBusArgument &a, const SniIconPixmap &p);
const QDBusArgument &operator>>(const QDBusArgument &a, SniIconPixmap &p);
QDBusArgument &operator<<(QDBusArgument &a, const SniToolTip &t);
const QDBusArgument &operator>>(const QDBusArgument &a, SniToolTip &t);

// Registers the structures with QtDBus, once.
void registerSniTypes();

// An answer that says the peer did not answer in time (the call's own timeout,
// or the bus daemon's). Other errors (no such object, access denied) are the
// peer's own answer.
bool isSilence(const QDBusMessage &m);
