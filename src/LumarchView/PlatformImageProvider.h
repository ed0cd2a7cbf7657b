#pragma once

#include "platform/Image.h"

#include <QHash>
#include <QQuickImageProvider>
#include <QSet>

// Serves platform images to the views as "image://lumarch/...":
//   icon/<key>       an image registered with sourceFor()
//   symbol/<name>    the platform's symbol image of that name, looked up once
// A "?color=#aarrggbb" suffix recolours a template image to that colour
// (symbols are always templates); images that are not templates ignore it.
// Loaded synchronously, so every lookup stays on the main thread.
class PlatformImageProvider : public QQuickImageProvider {
public:
    static inline const QString providerId = QStringLiteral("lumarch");

    PlatformImageProvider();

    // The URL of that image, without a colour. An empty image gets a URL too:
    // it draws as nothing.
    QString sourceFor(const platform::Image &image);
    // Forgets every registered image whose key is not in `keys`, so that a
    // long run does not keep the icons of applications long gone.
    void retainOnly(const QSet<QString> &sources);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Paints every opaque pixel of `image` in `color`, keeping the pixel's alpha.
    static QImage tinted(const QImage &image, const QColor &color);

private:
    std::optional<platform::Image> symbol(const QString &name);

    QHash<QString, platform::Image> m_images;
    QHash<QString, std::optional<platform::Image>> m_symbols;
};
