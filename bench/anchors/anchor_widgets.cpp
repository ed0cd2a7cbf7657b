// Anchor A: a bare Qt Widgets tray application. A click on its icon shows a
// 320-px frameless window. Nothing of Lumarch is linked in. It prints
// "frame <monotonic ns>" on standard error when the window has painted, so a
// benchmark can time a click to the first painted frame.
#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {
long long monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

class Panel : public QWidget {
public:
    Panel()
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint)
    {
        resize(320, 300);
    }
    bool awaitingFrame = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Anchor A"));
        if (awaitingFrame) {
            awaitingFrame = false;
            std::fprintf(stderr, "frame %lld\n", monotonicNs());
        }
    }
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGray);
    QSystemTrayIcon tray{QIcon(pixmap)};
    Panel panel;
    QObject::connect(&tray, &QSystemTrayIcon::activated, &panel, [&](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (panel.isVisible()) {
            panel.hide();
            return;
        }
        panel.awaitingFrame = true;
        panel.move(QCursor::pos().x() - 160, 30);
        panel.show();
    });
    tray.show();
    return app.exec();
}
