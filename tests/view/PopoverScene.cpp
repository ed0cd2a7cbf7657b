/*
 * Hosts the popover's root view in a window and drives it for tests and for rendering pictures.
 * The add methods only write into the fake platform, so they come before build(), which creates
 * the view over the shared models, puts it in the window and shows it. After that, settle() forces
 * layout and one frame, and find() and click() work on the geometry this leaves behind. Without a
 * root, lookups give an empty list or null, and click() ignores a null item.
 */
#include "PopoverScene.h"

#include "AppListModel/AppListModel.h"
#include "LumarchView.h"
#include "MenuBarItems/MenuBarHider.h"
#include "MenuBarItems/MenuBarItemManager.h"

#include <QCoreApplication>
#include <QTest>

PopoverScene::PopoverScene()
    : m_window(std::make_unique<QQuickWindow>())
{
}

PopoverScene::~PopoverScene()
{
    // The views hold the models, which the fake's end drops. The root's engine
    // goes with a deferred delete, which no event loop runs after the test.
    delete m_root;
    // A null receiver covers every object with a pending deferred delete. It runs before the
    // window goes, and `fake`, the first member declared, is destroyed last, so the views still
    // have their platform while they are torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_window.reset();
}

FakeApplicationPtr PopoverScene::addRegular(qint32 pid, const QString &name, bool hidden, bool active)
{
    FakeApplicationPtr app = fake.workspace.add(pid, name);
    app->hidden = hidden;
    app->active = active;
    return app;
}

FakeApplicationPtr PopoverScene::addBackground(qint32 pid, const QString &name)
{
    return fake.workspace.add(pid, name, std::nullopt, platform::ActivationPolicy::Accessory);
}

FakeApplicationPtr PopoverScene::addItems(qint32 pid, const QString &appName, const QStringList &titles)
{
    FakeApplicationPtr app = addBackground(pid, appName);
    QList<FakeElementPtr> children;
    double x = 600;
    for (const QString &title : titles) {
        // Items stand side by side from x = 600, each 24 wide: three titles land at 600, 624 and
        // 648.
        children.append(FakeAccessibility::makeItem(title, platform::Rect{x, 0, 24, 24}));
        x += 24;
    }
    fake.accessibility.setBar(pid, children);
    return app;
}

void PopoverScene::addBackgroundApps(int count, qint32 firstPid, const QString &prefix)
{
    // With the defaults, 12 applications take pids 500 to 511 and names "Agent 01" to "Agent 12".
    // The padding to two digits keeps text order equal to number order up to 99.
    for (int i = 0; i < count; ++i)
        addBackground(firstPid + i, QStringLiteral("%1 %2").arg(prefix).arg(i + 1, 2, 10, QLatin1Char('0')));
}

void PopoverScene::build()
{
    QObject *view = LumarchView::createRootView(AppListModel::shared(), MenuBarItemManager::shared(),
                                                MenuBarHider::shared());
    // The cast gives null when the view is null or no QQuickItem; m_root then stays null, and
    // callers can tell by root().
    m_root = qobject_cast<QQuickItem *>(view);
    if (!m_root)
        return;
    // This sets the visual parent only, not the QObject owner, so the destructor still deletes the
    // root itself.
    m_root->setParentItem(m_window->contentItem());
    m_window->resize(int(m_root->implicitWidth()), int(m_root->implicitHeight()));
    // Content that grows after a click, such as an expanded section, would otherwise be cut off at
    // the size taken on building.
    QObject::connect(m_root, &QQuickItem::implicitHeightChanged, m_window.get(),
                     [this] { m_window->resize(int(m_root->implicitWidth()), int(m_root->implicitHeight())); });
    m_window->show();
    settle();
    // The refresh of the window coming on screen follows its first frame; the
    // rows it brings are laid out in the next one.
    settle();
}

QObject *PopoverScene::backend() const
{
    return m_root ? m_root->property("backend").value<QObject *>() : nullptr;
}

void PopoverScene::settle()
{
    QCoreApplication::processEvents();
    if (m_root)
        m_root->polish();
    if (m_window->isVisible()) {
        // Polishes the layouts and renders one frame, synchronously.
        m_window->grabWindow();
    }
    QCoreApplication::processEvents();
}

static void collect(QQuickItem *item, const QString &name, bool visibleOnly, QList<QQuickItem *> &out)
{
    // isVisible() is also false below a hidden parent, so a whole hidden branch can be left here
    // without losing a match.
    if (visibleOnly && !item->isVisible())
        return;
    if (item->objectName() == name)
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, name, visibleOnly, out);
}

QList<QQuickItem *> PopoverScene::findAll(const QString &objectName, bool visibleOnly) const
{
    QList<QQuickItem *> out;
    // Starting at the window's content item also reaches items that sit beside the root, not only
    // those below it.
    if (m_root)
        collect(m_window->contentItem(), objectName, visibleOnly, out);
    return out;
}

QQuickItem *PopoverScene::find(const QString &objectName) const
{
    const QList<QQuickItem *> all = findAll(objectName);
    return all.isEmpty() ? nullptr : all.first();
}

void PopoverScene::click(QQuickItem *item, Qt::MouseButton button)
{
    if (!item)
        return;
    // The position is read after a layout pass, so a click straight after a change does not aim at
    // the old place.
    settle();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window.get(), button, Qt::NoModifier, centre.toPoint());
    settle();
}
