// An ordinary Qt tray application for the end-to-end tests, with a title of
// the test's choosing: XEmbed under a tray without a StatusNotifierWatcher
// (tint2), StatusNotifierItem otherwise, as every Qt program does.
// (Not --title: QGuiApplication takes -title/--title for itself.)
//
//   lumarch-e2e-tray-peer --label TITLE [--pressed FILE]
//
// Each activation (a click on the icon, or Activate over the bus) appends one
// line "activated" to FILE, so a test sees that a press arrived and how often.

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("label"), QStringLiteral("The item's title."), QStringLiteral("title")});
    parser.addOption({QStringLiteral("pressed"), QStringLiteral("File that records activations."),
                      QStringLiteral("file")});
    parser.process(app);
    const QString title = parser.value(QStringLiteral("label"));
    if (title.isEmpty()) {
        std::fputs("lumarch-e2e-tray-peer: --label is required\n", stderr);
        return 2;
    }
    // Qt names the XEmbed icon window and the item's Title after the application.
    app.setApplicationName(title);
    app.setApplicationDisplayName(title);

    // A drawn icon: no icon theme needed in the virtual session.
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x2a, 0x9d, 0x8f));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(2, 2, 18, 18);
    }
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setToolTip(title);

    const QString pressed = parser.value(QStringLiteral("pressed"));
    QObject::connect(&tray, &QSystemTrayIcon::activated, &app, [pressed](QSystemTrayIcon::ActivationReason reason) {
        if (pressed.isEmpty() || reason != QSystemTrayIcon::Trigger)
            return;
        QFile file(pressed);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write("activated\n");
    });
    tray.show();
    return app.exec();
}
