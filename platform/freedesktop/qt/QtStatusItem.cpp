#include "QtStatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {
// Drawn when the theme has no menu symbol: a tray icon without an image is
// never shown, which would leave the program with no way to open.
QIcon fallbackIcon()
{
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal bar = side / 8.0;
        for (int i = 0; i < 3; ++i) {
            const qreal y = side * (0.25 + 0.25 * i) - bar / 2;
            painter.fillRect(QRectF(side * 0.15, y, side * 0.7, bar), QColor(0x88, 0x88, 0x88));
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
// A template adapts to the panel; the panel's colour is not known here (an
// XEmbed tray tells nothing, a StatusNotifierItem host may recolour by itself),
// so the template is drawn in a grey that reads on dark and light panels alike.
QIcon templateIcon(const QIcon &source)
{
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48}) {
        QPixmap pixmap = source.pixmap(side);
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), QColor(0x9a, 0x9a, 0x9a));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon.isNull() ? source : icon;
}
} // namespace

QtStatusItem::QtStatusItem()
    : m_tray(new QSystemTrayIcon(this))
{
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            activate(QCursor::pos());
    });
}

QtStatusItem::~QtStatusItem() = default;

void QtStatusItem::setAutosaveName(const QString &name)
{
    // The panel keeps the icon's place itself; the name is only remembered.
    m_autosaveName = name;
}

bool QtStatusItem::hasButton()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtStatusItem::setImage(const std::optional<platform::Image> &image)
{
    if (!image || image->icon.isNull())
        m_tray->setIcon(fallbackIcon());
    else
        m_tray->setIcon(image->isTemplate ? templateIcon(image->icon) : image->icon);
    m_tray->show();
}

void QtStatusItem::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    if (m_tray->icon().isNull())
        m_tray->setIcon(fallbackIcon());
    m_tray->show();
}

void QtStatusItem::setAccessibilityLabel(const QString &label)
{
    m_tray->setToolTip(label);
}

void QtStatusItem::activate(const QPoint &pointer)
{
    m_lastClick = pointer;
    m_clicked = true;
    if (m_action)
        m_action();
}

QRect QtStatusItem::anchorRect() const
{
    const QRect geometry = m_tray->geometry();
    if (geometry.isValid() && !geometry.isEmpty())
        return geometry;
    if (m_clicked)
        return QRect(m_lastClick, QSize(1, 1));
    return QRect(QCursor::pos(), QSize(1, 1));
}
