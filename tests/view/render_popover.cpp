// Renders the popover offscreen to PNG files in a few states, for people to
// look at: lumarch-render-popover <output dir>

#include "AppListModel/AppListModel.h"
#include "PopoverScene.h"
#include "ThemeImages.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QMetaObject>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <functional>

namespace {

// Saves one PNG of the popover per named state and exits with 1 if a picture could not be made.
// Each picture goes through render(), which creates its own PopoverScene, lets a script fill the
// fake platform, builds the view and then runs an optional step that clicks, hovers, pages or
// scrolls. That order matters, because the script sets what the view starts from, while the second
// step needs items that exist only after build(). main() makes the pictures one after another and
// prints the results at the end.
platform::Image themeIcon(const QString &name) { return platform::Image{QIcon::fromTheme(name), name, false}; }

// With `trusted` false the same desktop serves for the picture without the accessibility
// permission, so the two pictures differ in that flag alone.
void addDesktop(PopoverScene &scene, bool trusted)
{
    scene.fake.accessibility.trusted = trusted;
    scene.addRegular(101, QStringLiteral("XTerm"), false, true)->iconImage = themeIcon(QStringLiteral("xterm"));
    scene.addRegular(102, QStringLiteral("GVim"))->iconImage = themeIcon(QStringLiteral("gvim"));
    // Hidden and long-named at once, so one row shows both the dimmed look and a name too long for
    // its width.
    scene.addRegular(103, QStringLiteral("Image Viewer — holiday-photos-2026-summer-collection"), true)->iconImage
        = themeIcon(QStringLiteral("image-x-generic"));
    scene.addItems(201, QStringLiteral("CopyQ"), {QStringLiteral("CopyQ clipboard")})->iconImage
        = themeIcon(QStringLiteral("copyq"));
    // Two titles give this application two tray items, while the other tray owners here have one
    // each.
    scene.addItems(202, QStringLiteral("Network"), {QStringLiteral("Wi-Fi, connected"), QStringLiteral("VPN")});
    scene.addItems(203, QStringLiteral("Power"), {QStringLiteral("Battery 80%")});
    scene.addItems(204, QStringLiteral("Panel Clock"), {QStringLiteral("Clock")});
    scene.addItems(205, QStringLiteral("Volume"), {QStringLiteral("Sound output")});
    scene.addItems(206, QStringLiteral("YAD"), {QStringLiteral("yad notification")})->iconImage
        = themeIcon(QStringLiteral("yad"));
    scene.addItems(207, QStringLiteral("Notifier"), {QStringLiteral("Notifications")});
    // Seven tray owners and five more: twelve background applications, five
    // shown at first, ten after one more page.
    scene.addBackgroundApps(5);
}

// Scrolls the popover's column to its end, where the last rows are.
void scrollToEnd(PopoverScene &scene)
{
    if (QObject *area = scene.root()->findChild<QObject *>(QStringLiteral("scrollArea"))) {
        // The furthest useful offset is the content height less the visible height: 900 in a view
        // of 600 gives 300. Content shorter than the view gives a negative number, which the next
        // line raises to 0.
        const qreal end = area->property("contentHeight").toReal() - area->property("height").toReal();
        area->setProperty("contentY", std::max<qreal>(0, end));
    }
}

// Many regular applications, so that the column scrolls and shows its bar.
void addCrowd(PopoverScene &scene)
{
    scene.fake.accessibility.trusted = true;
    // The numbers are padded to two digits, from "App 01" to "App 40", so that order by name is
    // also order by number. The process ids run from 300 to 339.
    for (int i = 0; i < 40; ++i)
        scene.addRegular(300 + i, QStringLiteral("App %1").arg(i + 1, 2, 10, QLatin1Char('0')));
}

// The pointer at rest on the item, past the tool tip's delay.
void hover(PopoverScene &scene, const QString &objectName)
{
    QQuickItem *item = scene.find(objectName);
    if (!item)
        return;
    // The layout has to be up to date before the centre is mapped, or the pointer would go to
    // where the item used to be.
    scene.settle();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseMove(scene.window(), centre.toPoint());
    // qWait keeps the event loop running, which the tool tip's timer needs; a plain sleep would
    // hold it up.
    QTest::qWait(1000);
}

// Returns false when the root view could not be made or the image could not be saved.
bool render(const QString &path, const std::function<void(PopoverScene &)> &script,
    const std::function<void(PopoverScene &)> &after = {})
{
    PopoverScene scene;
    ThemeImages images;
    FakePlatform &f = scene.fake;
    // Each service is the scene's own fake except the images, which come from the icon theme so
    // that the pictures show real icons.
    platform::Platform withTheme{f.workspace, f.accessibility, f.defaults, images, f.windows, f.statusBar, f.login,
        f.log, f.process, f.mainQueue, f.files, f.application};
    // Installed before the script and build(), so that the view is built with the themed images in
    // place.
    platform::install(&withTheme);
    script(scene);
    scene.build();
    if (!scene.root())
        return false;
    if (after)
        after(scene);
    // Lays out once more, since the step above may have changed the view after its last drawing.
    scene.settle();
    const bool saved = scene.window()->grabWindow().save(path);
    platform::install(&f.platform());
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Has to come before the first picture, because themeIcon() looks its names up in the icon
    // theme.
    ThemeImages::ensureIconTheme();
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(dir);
    QTextStream out(stdout);

    const auto expand = [](PopoverScene &) { AppListModel::shared().toggleBackgroundExpanded(); };
    // The entries of a braced list are evaluated in the order written, so the pictures are made
    // one by one here, before the first result is printed.
    const QList<std::pair<QString, bool>> results = {
        {QStringLiteral("popover-no-permission.png"),
            render(dir + QStringLiteral("/popover-no-permission.png"), [](PopoverScene &s) { addDesktop(s, false); })},
        {QStringLiteral("popover-items-and-apps.png"),
            render(dir + QStringLiteral("/popover-items-and-apps.png"), [](PopoverScene &s) { addDesktop(s, true); })},
        {QStringLiteral("popover-background-expanded.png"),
            render(
                dir + QStringLiteral("/popover-background-expanded.png"), [](PopoverScene &s) { addDesktop(s, true); },
                expand)},
        {QStringLiteral("popover-background-paged.png"),
            render(
                dir + QStringLiteral("/popover-background-paged.png"), [](PopoverScene &s) { addDesktop(s, true); },
                [&](PopoverScene &s) {
                    expand(s);
                    // One page more takes the list from five rows to ten of the twelve. The layout
                    // must then settle before scrollToEnd(), which reads the content height that
                    // the new rows have just changed.
                    AppListModel::shared().showMoreBackgroundApps();
                    s.settle();
                    scrollToEnd(s);
                })},
        {QStringLiteral("popover-login-refused.png"),
            render(
                dir + QStringLiteral("/popover-login-refused.png"),
                [](PopoverScene &s) {
                    s.fake.accessibility.trusted = true;
                    // The refusal is set up before the view exists; the click on the login button
                    // afterwards brings it out.
                    s.fake.login.registerResult = false;
                },
                [](PopoverScene &s) { s.click(s.find(QStringLiteral("loginButton"))); })},
        {QStringLiteral("popover-row-menu.png"),
            render(
                dir + QStringLiteral("/popover-row-menu.png"), [](PopoverScene &s) { addDesktop(s, true); },
                [](PopoverScene &s) { s.click(s.findAll(QStringLiteral("appRow")).value(1), Qt::RightButton); })},
        {QStringLiteral("popover-switch-tooltip.png"),
            render(
                dir + QStringLiteral("/popover-switch-tooltip.png"), [](PopoverScene &s) { addDesktop(s, true); },
                [](PopoverScene &s) { hover(s, QStringLiteral("hideSwitch")); })},
        {QStringLiteral("popover-row-tooltip.png"),
            render(
                dir + QStringLiteral("/popover-row-tooltip.png"), [](PopoverScene &s) { addDesktop(s, true); },
                [](PopoverScene &s) { hover(s, QStringLiteral("appRow")); })},
        {QStringLiteral("popover-scrolling.png"),
            render(dir + QStringLiteral("/popover-scrolling.png"), addCrowd,
                [](PopoverScene &s) {
                    if (QObject *area = s.root()->findChild<QObject *>(QStringLiteral("scrollArea")))
                        area->setProperty("contentY", 200);
                })},
        {QStringLiteral("popover-empty.png"),
            render(dir + QStringLiteral("/popover-empty.png"),
                [](PopoverScene &s) { s.fake.accessibility.trusted = true; })},
    };
    int failures = 0;
    for (const auto &[name, ok] : results) {
        out << (ok ? "wrote " : "FAILED ") << dir << '/' << name << '\n';
        failures += ok ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
