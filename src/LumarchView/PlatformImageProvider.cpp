/*
 * Turns platform images into URLs and later answers those URLs with pixels. sourceFor() files an
 * image under a key and returns its URL; requestImage() takes the part after the provider name,
 * finds the image by that key or looks up a symbol by name, then renders it at the wanted size and
 * tints it if asked. An icon must therefore be registered before its URL is requested, and it
 * stops drawing once retainOnly() drops it.
 */
#include "PlatformImageProvider.h"

#include "platform/Platform.h"

#include <QPainter>
#include <QUrl>

namespace {
constexpr int defaultSide = 32;
const QString iconPrefix = QStringLiteral("icon/");
const QString symbolPrefix = QStringLiteral("symbol/");
} // namespace

PlatformImageProvider::PlatformImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QString PlatformImageProvider::sourceFor(const platform::Image &image)
{
    // Null icons all share the key "empty". Registering a key again replaces its entry, template
    // flag included.
    const QString key = image.icon.isNull() ? QStringLiteral("empty") : QString::number(image.icon.cacheKey());
    m_images.insert(key, image);
    return QStringLiteral("image://%1/%2%3").arg(providerId, iconPrefix, key);
}

// Takes full URLs as sourceFor() returns them and strips the base to get the keys. Symbol URLs
// don't match the base and are ignored; an empty set clears all icons.
void PlatformImageProvider::retainOnly(const QSet<QString> &sources)
{
    const QString base = QStringLiteral("image://%1/%2").arg(providerId, iconPrefix);
    QSet<QString> keep;
    for (const QString &source : sources) {
        if (source.startsWith(base))
            keep.insert(source.mid(base.size()));
    }
    for (auto it = m_images.begin(); it != m_images.end();) {
        if (keep.contains(it.key()))
            ++it;
        else
            it = m_images.erase(it);
    }
}

std::optional<platform::Image> PlatformImageProvider::symbol(const QString &name)
{
    // A failed lookup is stored too, as an empty optional, so an unknown name asks the platform
    // only once.
    auto it = m_symbols.find(name);
    if (it == m_symbols.end())
        it = m_symbols.insert(name, platform::current().images.systemSymbol(name, name));
    return *it;
}

QImage PlatformImageProvider::tinted(const QImage &image, const QColor &color)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    // SourceIn multiplies the fill by the alpha already there: opaque red over a pixel of alpha
    // 128 gives red at alpha 128. This is why the image is first converted to a format with alpha.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    return out;
}

QImage PlatformImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype query = id.indexOf(QLatin1Char('?'));
    // Without a "?" the index is -1, and left(-1) returns the whole string.
    const QString path = id.left(query);
    QColor tint;
    if (query >= 0) {
        // Decoding comes first because "#" travels as "%23" in a URL: "color=%23ff0000ff" becomes
        // "#ff0000ff", opaque blue in alpha-first order.
        const QString value = QUrl::fromPercentEncoding(id.mid(query + 1).toUtf8());
        if (value.startsWith(QLatin1String("color=")))
            tint = QColor::fromString(value.mid(6));
    }

    std::optional<platform::Image> image;
    if (path.startsWith(symbolPrefix)) {
        image = symbol(path.mid(symbolPrefix.size()));
        // Marks this local copy only; the cached symbol is unchanged.
        if (image)
            image->isTemplate = true;
    } else if (path.startsWith(iconPrefix)) {
        const auto it = m_images.constFind(path.mid(iconPrefix.size()));
        if (it != m_images.constEnd())
            image = *it;
    }

    // Width and height fall back separately: a request of 48 by 0 renders at 48 by 32.
    const QSize side(requestedSize.width() > 0 ? requestedSize.width() : defaultSide,
                     requestedSize.height() > 0 ? requestedSize.height() : defaultSide);
    QImage result;
    if (image && !image->icon.isNull())
        result = image->icon.pixmap(side).toImage();
    if (result.isNull()) {
        // Unknown or empty: a transparent square, so the layout keeps its place.
        result = QImage(side, QImage::Format_ARGB32_Premultiplied);
        result.fill(Qt::transparent);
    } else if (image->isTemplate && tint.isValid()) {
        result = tinted(result, tint);
    }
    // Reports the size actually produced, since an icon's pixmap can be smaller than requested.
    if (size)
        *size = result.size();
    return result;
}
