// Anchors B and B-lazy: a bare Qt Quick tray application drawn in software. A
// click on its icon shows a 320-px frameless QML window with a 30-row list.
// B builds the scene at start-up; B-lazy (ANCHOR_LAZY) on the first click.
// Nothing of Lumarch is linked in. It prints "frame <monotonic ns>" on
// standard error when the window's first frame after a click is out.
#include <QApplication>
#include <QCursor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSystemTrayIcon>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {
long long monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

const char *scene = R"(
import QtQuick
Rectangle {
    width: 320; height: 30 * 22 + 16
    color: "#f0f0f0"
    Column {
        x: 8; y: 8
        Repeater {
            model: 30
            delegate: Row {
                required property int index
                spacing: 8
                height: 22
                Rectangle { width: 18; height: 18; radius: 4; color: "#8090a0" }
                Text { text: "Application " + (index + 1); font.pixelSize: 12 }
            }
        }
    }
})";
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGray);
    QSystemTrayIcon tray{QIcon(pixmap)};

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *root = nullptr;
    bool awaitingFrame = false;
    const auto build = [&] {
        engine = std::make_unique<QQmlEngine>();
        window = std::make_unique<QQuickWindow>();
        window->setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        QQmlComponent component(engine.get());
        component.setData(scene, QUrl());
        root = qobject_cast<QQuickItem *>(component.create());
        if (root) {
            root->setParentItem(window->contentItem());
            window->resize(int(root->width()), int(root->height()));
        }
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] {
            if (awaitingFrame) {
                awaitingFrame = false;
                std::fprintf(stderr, "frame %lld\n", monotonicNs());
            }
        });
    };
#ifndef ANCHOR_LAZY
    build();
#endif
    QObject::connect(&tray, &QSystemTrayIcon::activated, &app, [&](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (!window)
            build();
        if (window->isVisible()) {
            window->hide();
            return;
        }
        awaitingFrame = true;
        window->setPosition(QCursor::pos().x() - 160, 30);
        window->show();
        window->requestActivate();
    });
    tray.show();
    const int status = app.exec();
    delete root;
    return status;
}
