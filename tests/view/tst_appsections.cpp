// The Apps and Background Apps sections and their rows, drawn over the real
// application list model on the fake platform.

#include "AppListModel/AppListModel.h"
#include "MenuBarItems/MenuBarItemManager.h"
#include "PopoverScene.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace {
// Drives the two sections through the real view and checks what a user would see and cause. Each
// test scripts the fake platform, builds a PopoverScene, finds items by object name, and then
// compares their properties, the list model's signals or the calls that the fake applications
// recorded. The fake and the model are separate states: a change to the fake reaches the regular
// application list only with a refresh, and several tests rely on that gap. The helpers below pick
// the rows of one section and open, read and click the context menu.
QStringList rowNames(const QList<QQuickItem *> &rows)
{
    QStringList names;
    for (QQuickItem *row : rows)
        names.append(row->property("name").toString());
    return names;
}

// Rows of both sections carry the object name "appRow", so they are told apart by their ancestor.
// A section that is missing or not visible gives an empty list.
QList<QQuickItem *> rowsIn(PopoverScene &scene, const QString &section)
{
    QList<QQuickItem *> rows;
    const QQuickItem *container = scene.find(section);
    for (QQuickItem *row : scene.findAll(QStringLiteral("appRow"))) {
        if (container && container->isAncestorOf(row))
            rows.append(row);
    }
    return rows;
}

// The one context menu, opened for `row` by a right click.
QObject *openMenu(PopoverScene &scene, QQuickItem *row)
{
    // The menu is searched by name and returned whether or not the click opened it, so callers
    // check its "visible" property themselves.
    scene.click(row, Qt::RightButton);
    return scene.root()->findChild<QObject *>(QStringLiteral("appRowMenu"));
}

QString menuText(QObject *menu, const QString &entry)
{
    // A missing menu or entry reads as an empty string, so the caller's comparison fails with a
    // message and no null pointer is followed.
    QObject *item = menu ? menu->findChild<QObject *>(entry) : nullptr;
    return item ? item->property("text").toString() : QString();
}

// The menu's entries and separators, top to bottom.
QList<QQuickItem *> menuEntries(QObject *menu)
{
    QList<QQuickItem *> entries;
    const auto *panel = menu ? menu->property("panel").value<QQuickItem *>() : nullptr;
    if (!panel)
        return entries;
    // The entries sit two levels down: the panel's children are containers, and the children of
    // those are the entries.
    for (QQuickItem *child : panel->childItems()) {
        for (QQuickItem *entry : child->childItems()) {
            // Leaves out entries that take no room on screen.
            if (entry->isVisible() && entry->height() > 0)
                entries.append(entry);
        }
    }
    // childItems() follows the stacking order, which need not be the order on screen, so the
    // entries are sorted by height. y is relative to the parent, so this holds for entries within
    // one container.
    std::sort(entries.begin(), entries.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    return entries;
}

// A click on the entry, which closes the menu and runs its action.
void trigger(PopoverScene &scene, QObject *menu, const QString &entry)
{
    auto *item = menu ? menu->findChild<QQuickItem *>(entry) : nullptr;
    // An entry that was found also proves that `menu` is not null, which the lines below depend
    // on. A failed QVERIFY leaves only this helper; the calling test is marked as failed but runs
    // on.
    QVERIFY(item);
    QVERIFY(menu->property("visible").toBool());
    scene.click(item);
    QVERIFY(!menu->property("visible").toBool());
}
} // namespace

// QTest calls a slot ending in _data first and then runs the slot of the same name once per row of
// that table. The two slots without a table, for the long name and for the hidden view, run once.
// Each run builds its own scene.
class TestAppSections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appsSection_data();
    void appsSection();
    void backgroundSection_data();
    void backgroundSection();
    void rowState_data();
    void rowState();
    void rowActions_data();
    void rowActions();
    void menuCloses_data();
    void menuCloses();
    void longNameIsElidedInTheMiddle();
    void refreshKeepsUnchangedRows_data();
    void refreshKeepsUnchangedRows();
    void hiddenViewDropsOnlyDepartedRows();
};

void TestAppSections::appsSection_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("none") << QStringList() << QStringList();
    // Mixed case on purpose: a plain comparison of character codes would put "Mid" and "Zed"
    // before "alpha", while the list is expected to ignore case.
    QTest::newRow("ordered by name") << QStringList{QStringLiteral("Zed"), QStringLiteral("alpha"), QStringLiteral("Mid")}
                                     << QStringList{QStringLiteral("alpha"), QStringLiteral("Mid"), QStringLiteral("Zed")};
}

void TestAppSections::appsSection()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, shown);

    PopoverScene scene;
    // Process ids follow the order of `names`, so in the mixed case neither the order of adding
    // nor the ids already match the expected order.
    for (int i = 0; i < names.size(); ++i)
        scene.addRegular(100 + i, names.at(i));
    scene.build();

    const QQuickItem *section = scene.find(QStringLiteral("appsSection"));
    QVERIFY(section);
    QList<QQuickItem *> titles;
    // The title's object name is not taken to be unique in the popover, so only titles inside this
    // section count.
    for (QQuickItem *title : scene.findAll(QStringLiteral("sectionTitle"))) {
        if (section->isAncestorOf(title))
            titles.append(title);
    }
    QCOMPARE(titles.size(), 1);
    QCOMPARE(titles.first()->property("text").toString(), QStringLiteral("APPS"));
    QCOMPARE(rowNames(rowsIn(scene, QStringLiteral("appsSection"))), shown);
    QQuickItem *empty = scene.find(QStringLiteral("sectionEmptyText"));
    // The placeholder has to be there exactly when no row is expected; both a missing one and a
    // surplus one fail.
    QCOMPARE(empty != nullptr, shown.isEmpty());
    if (empty)
        QCOMPARE(empty->property("text").toString(), QStringLiteral("No apps running"));
}

// The rows show a page of five at work. `rows` is what should be visible after the clicks, and
// `showMore` is the button's title with the number still left out.
void TestAppSections::backgroundSection_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("headerClicks");
    QTest::addColumn<int>("showMoreClicks");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("showMore"); // empty: no button
    QTest::addColumn<bool>("noneText");
    QTest::addColumn<QString>("chevron");
    QTest::addColumn<QString>("help");

    const QString expand = QStringLiteral("Expand background apps");
    const QString collapse = QStringLiteral("Collapse background apps");
    QTest::newRow("collapsed") << 12 << 0 << 0 << 0 << QString() << false << "chevron.right" << expand;
    // One page of twelve is shown: 12 - 5 leaves 7 for the button.
    QTest::newRow("expanded") << 12 << 1 << 0 << 5 << "Show 7 more" << false << "chevron.down" << collapse;
    QTest::newRow("one page more") << 12 << 1 << 1 << 10 << "Show 2 more" << false << "chevron.down" << collapse;
    // A third page would reach 15, but there are only 12, so the rows stop at 12 and the button
    // goes away.
    QTest::newRow("all shown") << 12 << 1 << 2 << 12 << QString() << false << "chevron.down" << collapse;
    // The second header click comes after the paging and hides all rows along with the button.
    QTest::newRow("collapsed again") << 12 << 2 << 1 << 0 << QString() << false << "chevron.right" << expand;
    // The text for an empty section belongs to the expanded state; in the collapsed rows above it
    // is not expected.
    QTest::newRow("expanded, none") << 0 << 1 << 0 << 0 << QString() << true << "chevron.down" << collapse;
    // Three applications do not fill the first page, so there is no button from the start.
    QTest::newRow("expanded, fewer than a page") << 3 << 1 << 0 << 3 << QString() << false << "chevron.down" << collapse;
}

void TestAppSections::backgroundSection()
{
    QFETCH(int, total);
    QFETCH(int, headerClicks);
    QFETCH(int, showMoreClicks);
    QFETCH(int, rows);
    QFETCH(QString, showMore);
    QFETCH(bool, noneText);
    QFETCH(QString, chevron);
    QFETCH(QString, help);

    PopoverScene scene;
    scene.addBackgroundApps(total);
    scene.build();
    // The click order of a person: expand, page on, and any further header click collapses.
    if (headerClicks > 0)
        scene.click(scene.find(QStringLiteral("backgroundHeader")));
    // The button is looked up again for each click, since each one changes the section it stands
    // in.
    for (int i = 0; i < showMoreClicks; ++i)
        scene.click(scene.find(QStringLiteral("showMoreButton")));
    // Starts at 1 because the first header click was made above: with two header clicks in the
    // table, this loop makes one.
    for (int i = 1; i < headerClicks; ++i)
        scene.click(scene.find(QStringLiteral("backgroundHeader")));

    QCOMPARE(scene.find(QStringLiteral("backgroundTitle"))->property("text").toString(),
             QStringLiteral("Background Apps"));
    // The count beside the title is the total, whatever number of rows is shown, so it is 12 even
    // while collapsed.
    QCOMPARE(scene.find(QStringLiteral("backgroundCount"))->property("text").toString(), QString::number(total));
    QCOMPARE(scene.find(QStringLiteral("backgroundChevron"))->property("symbol").toString(), chevron);
    QCOMPARE(scene.find(QStringLiteral("backgroundHeader"))->property("helpText").toString(), help);

    const QList<QQuickItem *> shownRows = rowsIn(scene, QStringLiteral("backgroundSection"));
    QCOMPARE(shownRows.size(), rows);
    // The first ones, in name order.
    const QList<RunningApp> apps = AppListModel::shared().backgroundApps();
    // The model lists every background application and the view only the first pages of them, so
    // the comparison runs over the rows shown.
    for (int i = 0; i < shownRows.size(); ++i)
        QCOMPARE(shownRows.at(i)->property("name").toString(), apps.at(i).name);

    QQuickItem *button = scene.find(QStringLiteral("showMoreButton"));
    // A button that is not visible is compared as an empty string, the value the table uses for
    // "no button".
    QCOMPARE(button ? button->property("title").toString() : QString(), showMore);
    QCOMPARE(scene.find(QStringLiteral("noBackgroundText")) != nullptr, noneText);
    if (noneText)
        QCOMPARE(scene.find(QStringLiteral("noBackgroundText"))->property("text").toString(),
                 QStringLiteral("No background apps"));
}

void TestAppSections::rowState_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("active");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QString>("hideEntry");
    QTest::newRow("plain") << false << false << 1.0 << "Hide";
    // A hidden application is drawn fainter, and its menu offers the opposite action.
    QTest::newRow("hidden") << true << false << 0.55 << "Unhide";
    QTest::newRow("active") << false << true << 1.0 << "Hide";
}

void TestAppSections::rowState()
{
    QFETCH(bool, hidden);
    QFETCH(bool, active);
    QFETCH(double, opacity);
    QFETCH(QString, hideEntry);

    PopoverScene scene;
    scene.addRegular(100, QStringLiteral("Editor"), hidden, active);
    scene.build();
    QQuickItem *row = scene.find(QStringLiteral("appRow"));
    QVERIFY(row);

    QCOMPARE(row->property("helpText").toString(), QStringLiteral("Activate Editor"));
    const QQuickItem *label = scene.find(QStringLiteral("appRowLabel"));
    QVERIFY(label);
    QCOMPARE(label->opacity(), opacity);
    // find() sees visible items only, so a null result means that no dot is shown for an inactive
    // application.
    QCOMPARE(scene.find(QStringLiteral("activeDot")) != nullptr, active);
    if (active)
        QCOMPARE(scene.find(QStringLiteral("activeDot"))->property("symbol").toString(), QStringLiteral("circle.fill"));
    QCOMPARE(scene.find(QStringLiteral("appRowName"))->property("font").value<QFont>().pixelSize(), 12);

    // The menu opens on a right click, its entries in order with the separator before Quit.
    QObject *menu = openMenu(scene, row);
    QVERIFY(menu);
    QVERIFY(menu->property("visible").toBool());
    QCOMPARE(menuText(menu, QStringLiteral("menuActivate")), QStringLiteral("Activate"));
    QCOMPARE(menuText(menu, QStringLiteral("menuHide")), hideEntry);
    QCOMPARE(menuText(menu, QStringLiteral("menuQuit")), QStringLiteral("Quit Editor"));
    QStringList entries;
    // The checks above find entries by name and say nothing of their place; this loop collects
    // them from top to bottom for the comparison of the order.
    for (QQuickItem *entry : menuEntries(menu)) {
        // Separators have no object name, and that alone tells them from the entries here.
        entries.append(entry->objectName().isEmpty() ? QStringLiteral("separator") : entry->property("text").toString());
        // Entries as high as a desktop menu's, and their text fits in them.
        if (!entry->objectName().isEmpty()) {
            QVERIFY2(entry->height() >= 22 && entry->height() <= 28, qPrintable(QString::number(entry->height())));
            // The label's rectangle is mapped into the entry's coordinates, so that its bottom
            // edge can be compared with the entry's height whatever offset the label has.
            const auto *text = entry->property("label").value<QQuickItem *>();
            QVERIFY(text
                && text->mapRectToItem(entry, QRectF(0, 0, text->width(), text->height())).bottom() <= entry->height());
        }
    }
    QCOMPARE(entries, (QStringList{QStringLiteral("Activate"), hideEntry, QStringLiteral("separator"),
                                   QStringLiteral("Quit Editor")}));
}

void TestAppSections::rowActions_data()
{
    QTest::addColumn<QString>("entry"); // "click" for a left click on the row
    QTest::addColumn<bool>("hiddenNow");
    QTest::addColumn<bool>("gone");
    // The complete list of calls the fake application should have recorded, so an extra call fails
    // as well as a missing one.
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("click activates") << "click" << false << false << QStringList{QStringLiteral("activate")};
    QTest::newRow("Activate") << "menuActivate" << false << false << QStringList{QStringLiteral("activate")};
    QTest::newRow("Hide") << "menuHide" << false << false << QStringList{QStringLiteral("hide")};
    // The title said Hide (snapshot), but it was hidden since: the live state decides.
    QTest::newRow("hidden since the snapshot") << "menuHide" << true << false << QStringList{QStringLiteral("unhide")};
    QTest::newRow("Quit") << "menuQuit" << false << false << QStringList{QStringLiteral("terminate")};
    // In the "gone" rows the application ends while its row is still on screen; acting on that row
    // must reach nobody.
    QTest::newRow("gone: click") << "click" << false << true << QStringList();
    QTest::newRow("gone: Hide") << "menuHide" << false << true << QStringList();
    QTest::newRow("gone: Quit") << "menuQuit" << false << true << QStringList();
}

void TestAppSections::rowActions()
{
    QFETCH(QString, entry);
    QFETCH(bool, hiddenNow);
    QFETCH(bool, gone);
    QFETCH(QStringList, calls);

    PopoverScene scene;
    FakeApplicationPtr app = scene.addRegular(100, QStringLiteral("Editor"));
    // A bystander: an action sent to the wrong application would show up in its calls.
    FakeApplicationPtr other = scene.addRegular(101, QStringLiteral("Other"));
    scene.build();
    // find() gives the first visible row, which is Editor by name order; the next line makes sure
    // of it.
    QQuickItem *row = scene.find(QStringLiteral("appRow"));
    QCOMPARE(row->property("name").toString(), QStringLiteral("Editor"));

    // The menu is opened before the state changes below, so that it still offers what was true at
    // that moment.
    QObject *menu = entry == QLatin1String("click") ? nullptr : openMenu(scene, row);
    // Set on the fake without a refresh, so the row keeps the old state while the application
    // already has the new one.
    app->hidden = hiddenNow;
    if (gone)
        scene.fake.workspace.remove(100);
    if (entry == QLatin1String("click"))
        scene.click(row);
    else
        trigger(scene, menu, entry);

    // `app` still refers to the fake after its removal from the workspace, so its calls can be
    // read in the "gone" cases too.
    QCOMPARE(app->calls, calls);
    QVERIFY(other->calls.isEmpty());
    // No action refreshes the model itself: the row keeps its snapshot.
    QCOMPARE(AppListModel::shared().regularApps().size(), 2);
}

void TestAppSections::menuCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("a click on Quit") << "click";
    QTest::newRow("a right click on another row") << "right click";
    QTest::newRow("the popover closing") << "hide";
}

// The menu opens where the row was clicked, inside the view, and goes without
// running anything when dismissed; the press that dismisses it does nothing else.
void TestAppSections::menuCloses()
{
    QFETCH(QString, how);

    PopoverScene scene;
    FakeApplicationPtr first = scene.addRegular(100, QStringLiteral("Editor"));
    FakeApplicationPtr second = scene.addRegular(101, QStringLiteral("Other"));
    scene.build();
    // The Escape case sends a key press, and the window has to be active for it to reach the item
    // with the focus.
    scene.window()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(scene.window()));
    const QList<QQuickItem *> rows = scene.findAll(QStringLiteral("appRow"));
    QCOMPARE(rows.size(), 2);

    QObject *menu = openMenu(scene, rows.first());
    QVERIFY(menu && menu->property("visible").toBool());
    const auto *panel = menu->property("panel").value<QQuickItem *>();
    QVERIFY(panel);
    // Kept in scene coordinates, the same ones as the click points and the window's own rectangle,
    // so that all of them can be compared directly.
    const QRectF box = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    // openMenu() clicks the centre of the row, so that is the point the menu has to open at.
    const QPointF clicked = rows.first()->mapToScene(QPointF(rows.first()->width() / 2, rows.first()->height() / 2));
    QVERIFY(QRectF(0, 0, scene.window()->width(), scene.window()->height()).contains(box));
    // One pixel of tolerance on each side, so the menu may start right beside the pointer: with a
    // click at x 120, a panel that begins at 121 still passes.
    QVERIFY(box.adjusted(-1, -1, 1, 1).contains(clicked));
    // Escape is the menu's while it is open, not the popover's.
    QCOMPARE(scene.root()->property("keepsEscape").toBool(), true);

    if (how == QLatin1String("escape")) {
        QTest::keyClick(scene.window(), Qt::Key_Escape);
        scene.settle();
    } else if (how == QLatin1String("click")) {
        QQuickItem *quit = scene.find(QStringLiteral("quitButton"));
        // The button must lie clear of the menu, or the click would land on the menu and the case
        // would not test a press outside it.
        QVERIFY(!box.intersects(quit->mapRectToScene(QRectF(0, 0, quit->width(), quit->height()))));
        scene.click(quit);
    } else if (how == QLatin1String("right click")) {
        // At the row's far end, which the menu does not cover.
        const QPointF end = rows.last()->mapToScene(QPointF(rows.last()->width() - 4, rows.last()->height() / 2));
        QVERIFY(!box.contains(end));
        // click() aims at the centre of an item, so this press at a chosen point is sent directly
        // and the layout is settled by hand.
        QTest::mouseClick(scene.window(), Qt::RightButton, Qt::NoModifier, end.toPoint());
        scene.settle();
    } else {
        // The window is shown again because the last check needs a row to click; the menu must not
        // come back with it.
        scene.window()->hide();
        scene.window()->show();
        scene.settle();
    }
    // For the right click this also means that the press closed the menu without opening it for
    // the other row.
    QVERIFY(!menu->property("visible").toBool());
    QCOMPARE(scene.root()->property("keepsEscape").toBool(), false);
    QVERIFY(first->calls.isEmpty());
    QVERIFY(second->calls.isEmpty());
    // The press on Quit only dismissed the menu; the popover's own application was not told to
    // end.
    QCOMPARE(scene.fake.application.terminateCount, 0);
    // And the rows take clicks again.
    scene.click(rows.last());
    // Exactly one call: the press that closed the menu added none, and this later click got
    // through.
    QCOMPARE(second->calls, QStringList{QStringLiteral("activate")});
}

void TestAppSections::longNameIsElidedInTheMiddle()
{
    // 90 characters, 6 + 80 + 4, far more than one row can hold, so the text has to be shortened.
    const QString name = QStringLiteral("Begin ") + QString(80, QLatin1Char('x')) + QStringLiteral(" End");
    PopoverScene scene;
    scene.addRegular(100, name);
    scene.build();
    QQuickItem *text = scene.find(QStringLiteral("appRowName"));
    QVERIFY(text);
    // Compared as numbers, because the property is read through the meta-object system without the
    // type of its enum.
    QCOMPARE(text->property("elide").toInt(), int(Qt::ElideMiddle));
    // The elide mode alone proves little; this shows that the text was really cut. The line count
    // then rules out wrapping.
    QVERIFY(text->property("truncated").toBool());
    QCOMPARE(text->property("lineCount").toInt(), 1);
    QVERIFY(text->width() <= scene.root()->width() - 24);
}

void TestAppSections::refreshKeepsUnchangedRows_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("nothing") << "none" << QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    QTest::newRow("one hidden") << "hide" << QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    // "Delta" sorts between Beta and Gamma, so the new row goes into the middle of the list and
    // not just at its end.
    QTest::newRow("one launched") << "launch" << QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Delta"), QStringLiteral("Gamma")};
    QTest::newRow("one ended") << "end" << QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma")};
    // The new name sorts last, so one application changes its text and its place in the same
    // refresh.
    QTest::newRow("one renamed") << "rename" << QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma"), QStringLiteral("Zeta")};
}

// A refresh touches only the rows whose application changed: every other row
// keeps its delegate, and a row whose state changed keeps it too.
void TestAppSections::refreshKeepsUnchangedRows()
{
    QFETCH(QString, change);
    QFETCH(QStringList, after);

    PopoverScene scene;
    scene.addRegular(100, QStringLiteral("Alpha"));
    FakeApplicationPtr beta = scene.addRegular(101, QStringLiteral("Beta"));
    scene.addRegular(102, QStringLiteral("Gamma"));
    scene.build();
    QTRY_COMPARE(rowNames(rowsIn(scene, QStringLiteral("appsSection"))),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    // Remembers each row's item by name. Finding the same pointer after the refresh proves that
    // the delegate was kept, which equal names alone would not.
    QHash<QString, QQuickItem *> before;
    for (QQuickItem *row : rowsIn(scene, QStringLiteral("appsSection")))
        before.insert(row->property("name").toString(), row);
    // The list that the view draws from, known here only as a QObject; that is why the spies name
    // their signals as strings.
    QObject *list = scene.backend()->property("regularApps").value<QObject *>();
    QVERIFY(list);

    // The spies start after the first fill has been waited for, so they count only what the
    // refresh below causes.
    QSignalSpy inserted(list, SIGNAL(rowsInserted(QModelIndex, int, int)));
    QSignalSpy removed(list, SIGNAL(rowsRemoved(QModelIndex, int, int)));
    QSignalSpy moved(list, SIGNAL(rowsMoved(QModelIndex, int, int, QModelIndex, int)));
    QSignalSpy changed(list, SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>)));
    QSignalSpy reset(list, SIGNAL(modelReset()));

    // Changes the fake only. The list takes it in with the refresh() that follows, and "none"
    // falls through every branch to test a refresh without news.
    if (change == QLatin1String("hide"))
        beta->hidden = true;
    else if (change == QLatin1String("launch"))
        scene.addRegular(103, QStringLiteral("Delta"));
    else if (change == QLatin1String("end"))
        scene.fake.workspace.remove(101);
    else if (change == QLatin1String("rename"))
        beta->name = QStringLiteral("Zeta");
    AppListModel::shared().refresh();
    scene.settle();

    const QList<QQuickItem *> rows = rowsIn(scene, QStringLiteral("appsSection"));
    QCOMPARE(rowNames(rows), after);
    // A reset would make the view build all its rows anew, even if the names came out right.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(inserted.count(), change == QLatin1String("launch") ? 1 : 0);
    QCOMPARE(removed.count(), change == QLatin1String("end") ? 1 : 0);
    // Renaming Beta to Zeta takes it from index 1 to index 2. It has to come as one move with one
    // data change, not as a removal and an insertion, which would cost the row its delegate.
    QCOMPARE(moved.count(), change == QLatin1String("rename") ? 1 : 0);
    QCOMPARE(changed.count(), change == QLatin1String("hide") || change == QLatin1String("rename") ? 1 : 0);
    for (QQuickItem *row : rows) {
        const QString name = row->property("name").toString();
        // The renamed row is looked up under its old name, since it must still be the item that
        // showed Beta.
        const QString was = name == QLatin1String("Zeta") ? QStringLiteral("Beta") : name;
        // Delta has no earlier item to compare with and is passed over.
        if (before.contains(was))
            QCOMPARE(row, before.value(was));
    }
    // Keeping the delegate is not enough: the kept row has to take on the new state. Index 1 is
    // Beta here.
    if (change == QLatin1String("hide")) {
        QCOMPARE(rows.at(1)->property("isHidden").toBool(), true);
        QCOMPARE(rows.at(1)->property("labelOpacity").toReal(), 0.55);
    }
}

// While the popover is hidden no row is made or redrawn, but the rows of
// applications and tray items that went are dropped once their burst is over
// (a crowd that came and went must not keep its delegates), and the memory is
// handed back. The rest follows when the popover shows again.
void TestAppSections::hiddenViewDropsOnlyDepartedRows()
{
    PopoverScene scene;
    FakeApplicationPtr alpha = scene.addRegular(100, QStringLiteral("Alpha"));
    scene.addRegular(101, QStringLiteral("Beta"));
    scene.addRegular(102, QStringLiteral("Gamma"));
    scene.addItems(200, QStringLiteral("Tray"), {QStringLiteral("One"), QStringLiteral("Two")});
    scene.build();
    QTRY_COMPARE(rowNames(rowsIn(scene, QStringLiteral("appsSection"))),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    auto *apps = scene.backend()->property("regularApps").value<QObject *>();
    auto *items = scene.backend()->property("items").value<QObject *>();
    QVERIFY(apps && items);
    QTRY_COMPARE(items->property("count").toInt(), 2);
    // Gamma stands last and nothing happens to it, so its item serves to show that untouched rows
    // survive both phases.
    QQuickItem *gammaRow = rowsIn(scene, QStringLiteral("appsSection")).last();

    // Hidden before the changes are made, so that all of them fall into the time when nobody sees
    // the view.
    scene.window()->hide();
    QSignalSpy inserted(apps, SIGNAL(rowsInserted(QModelIndex, int, int)));
    QSignalSpy removed(apps, SIGNAL(rowsRemoved(QModelIndex, int, int)));
    QSignalSpy changed(apps, SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>)));
    QSignalSpy itemsRemoved(items, SIGNAL(rowsRemoved(QModelIndex, int, int)));
    // One change of each kind: Beta ends, Delta starts, Alpha becomes hidden and the tray loses
    // "Two". Only the two losses may reach the view for now.
    scene.fake.workspace.remove(101);
    scene.addRegular(103, QStringLiteral("Delta"));
    alpha->hidden = true;
    // Replaces the whole bar of process 200, so "Two" is gone because it is not listed again.
    scene.fake.accessibility.setBar(
        200, QList<FakeElementPtr>{FakeAccessibility::makeItem(QStringLiteral("One"), platform::Rect{600, 0, 24, 24})});
    // The applications and the tray items belong to different models, so each is refreshed by
    // itself.
    AppListModel::shared().refresh();
    MenuBarItemManager::shared().refresh();

    // The rows are not dropped within refresh() but some time after it, so the test waits. The
    // checks for no insertion and no change come after the wait, when the clean-up has had its
    // chance to do too much.
    QTRY_COMPARE(removed.count(), 1);
    QTRY_COMPARE(itemsRemoved.count(), 1);
    QCOMPARE(items->property("count").toInt(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changed.count(), 0);
    // Alpha and Gamma remain, and Delta is still absent although the application model has been
    // refreshed.
    QCOMPARE(rowNames(rowsIn(scene, QStringLiteral("appsSection"))),
             (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
    // Gamma moved up from index 2 to index 1 when Beta went, and still kept its item.
    QCOMPARE(rowsIn(scene, QStringLiteral("appsSection")).last(), gammaRow);
    QVERIFY(scene.fake.process.releases > 0);

    // Showing the window is all it takes: no refresh is asked for here, and the held-back changes
    // still arrive.
    scene.window()->show();
    QTRY_COMPARE(rowNames(rowsIn(scene, QStringLiteral("appsSection"))),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("Delta"), QStringLiteral("Gamma")}));
    // The spy has been counting since the window was hidden, so Delta is the only insertion in the
    // whole test.
    QCOMPARE(inserted.count(), 1);
    // Alpha's change, held back so far, shows now.
    QCOMPARE(rowsIn(scene, QStringLiteral("appsSection")).first()->property("isHidden").toBool(), true);
    QCOMPARE(rowsIn(scene, QStringLiteral("appsSection")).last(), gammaRow);
}

// The views need a GUI application object, which QTEST_MAIN creates and the guiless variant does
// not.
QTEST_MAIN(TestAppSections)
#include "tst_appsections.moc"
