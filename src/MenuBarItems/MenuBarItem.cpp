/*
 * Lower-cases a title for matching, with a single pass for plain ASCII and Qt's Unicode mapping
 * for the rest.
 */
#include "MenuBarItem.h"

#include <algorithm>

QString normalizedTitle(const QString &title)
{
    const bool ascii = std::all_of(title.cbegin(), title.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        QString lower(title.size(), Qt::Uninitialized);
        QChar *out = lower.data();
        for (const QChar c : title) {
            const char16_t u = c.unicode();
            *out++ = QChar(u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u);
        }
        return lower;
    }
    QString lower = title.toLower();
    // Needed only on this path, as both hyphens lie outside ASCII; "Wi‑Fi" with U+2011 becomes
    // "wi-fi".
    lower.replace(QChar(0x2010), QLatin1Char('-'));
    lower.replace(QChar(0x2011), QLatin1Char('-'));
    return lower;
}
