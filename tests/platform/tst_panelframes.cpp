// Pairing StatusNotifierItems with the panel's buttons: by the text lxqt-panel
// gives its buttons, and by xfce4-panel's remembered order where buttons carry no text.
// On private bus daemons: the accessibility bus is joined by the first walk only.

#include "PrivateBus.h"
#include "platform/freedesktop/atspi/PanelFrames.h"

#include <QSignalSpy>
#include <QtTest>

// Checks how tray items are paired with panel buttons, when an unfinished pairing is tried again,
// how a button's rectangle becomes device pixels, and when the accessibility bus is joined. Most
// tests are tables: a _data slot declares columns and rows, and the slot of the same name fetches
// them by the same names and types. Small helpers turn semicolon strings into items and buttons,
// and turn the resulting frames back into one string, so a row reads as a whole case. Those tables
// call static PanelFrames functions and need no bus. Only the last test creates a PanelFrames
// object, on private bus daemons, and there the order of the steps matters.
Q_DECLARE_METATYPE(platform::Rect)

namespace {

// "key;title;tooltip;id[;status]", a leading '!' on the key for an item whose properties never came.
QList<SniItem> makeItems(const QStringList &lines)
{
    QList<SniItem> items;
    for (const QString &line : lines) {
        // Trailing fields may be left out: value() gives an empty string past the end, so "!1" is
        // a whole line.
        const QStringList f = line.split(QLatin1Char(';'));
        SniItem item;
        QString key = f.value(0);
        // "!1" gives an item that is not loaded, with the service ":1.1"; the mark must come off
        // before the key goes into the name.
        item.loaded = !key.startsWith(QLatin1Char('!'));
        if (!item.loaded)
            key.remove(0, 1);
        item.service = QStringLiteral(":1.") + key;
        item.path = QStringLiteral("/StatusNotifierItem");
        if (item.loaded) {
            // An empty field leaves the member as SniItem makes it, so "no tooltip" is tested as
            // absent and not as an empty text.
            if (!f.value(1).isEmpty())
                item.title = f.value(1);
            if (!f.value(2).isEmpty())
                item.tooltipTitle = f.value(2);
            if (!f.value(3).isEmpty())
                item.id = f.value(3);
            if (!f.value(4).isEmpty())
                item.status = f.value(4);
        }
        items.append(item);
    }
    return items;
}

// "name;description;container;x[;hidden]": 28x28 buttons on the top row.
QList<PanelFrames::Button> makeButtons(const QStringList &lines)
{
    QList<PanelFrames::Button> buttons;
    for (const QString &line : lines) {
        // Containers such as ":1.0:/tray" hold colons and slashes, which is why the fields are
        // parted by semicolons.
        const QStringList f = line.split(QLatin1Char(';'));
        PanelFrames::Button b;
        b.name = f.value(0);
        b.description = f.value(1);
        b.container = f.value(2);
        b.frame = platform::Rect(f.value(3).toDouble(), 0, 28, 28);
        // Only the exact word "hidden" hides a button; a missing fifth field means it is showing.
        b.showing = f.value(4) != QLatin1String("hidden");
        buttons.append(b);
    }
    return buttons;
}

// "key@x" for each framed item, sorted.
QString describe(const QHash<QString, platform::Rect> &frames)
{
    QStringList parts;
    // A key that starts ":1.2/" loses its first three characters and all from the slash on, so
    // with x at 1224 it reads "2@1224".
    for (auto it = frames.cbegin(); it != frames.cend(); ++it)
        parts << it.key().mid(3).section(QLatin1Char('/'), 0, 0) + QLatin1Char('@') + QString::number(it->x);
    // QHash iterates in no fixed order, so without the sort the comparison would fail at random.
    // The sort is by text: "10@5" would come before "2@5".
    parts.sort();
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs the private slots as tests, except the _data ones, which fill the tables. There are
// no data members, so no row depends on what an earlier one left behind.
class TestPanelFrames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void match_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("buttons");
        // This column picks the way of pairing: "-" becomes an absent order and the texts decide,
        // while a list makes the position in the row decide.
        QTest::addColumn<QString>("known"); // comma-separated ids, "-" when the panel keeps no order
        QTest::addColumn<QString>("expected");
        // False where another walk may still find more. Cases that stay undecided however often
        // they are read, such as two equal texts, count as complete.
        QTest::addColumn<bool>("complete");

        const QString tray = QStringLiteral(":1.0:/tray");
        // The "+" button belongs to no item and must not disturb the others. Buttons stand in the
        // opposite order to the items, so pairing by position would swap 1224 and 1252.
        QTest::newRow("lxqt: by description, whatever the button order")
            << QStringList{"1;CopyQ;;copyq", "2;Xpad;;xpad"}
            << QStringList{"+;;" + tray + ";0;hidden", ";Xpad;" + tray + ";1224", ";CopyQ;" + tray + ";1252"} << "-"
            << "1@1252 2@1224" << true;
        // Item 1 could match either the button at 1196 by its title or the one at 1224 by its
        // tooltip; 1224 shows that the tooltip wins. Item 2 also shows that the whole text must
        // match, as "Battery" is only the start of "Battery x".
        QTest::newRow("lxqt: the tooltip title before the Title")
            << QStringList{"1;WireGuard;Battery;wg", "2;Battery x;;b"}
            << QStringList{";WireGuard;" + tray + ";1196", ";Battery;" + tray + ";1224", ";Battery x;" + tray + ";1252"}
            << "-"
            << "1@1224 2@1252" << true;
        QTest::newRow("by accessible name") << QStringList{"1;Mail;;m"} << QStringList{"Mail;;" + tray + ";1300"} << "-"
                                            << "1@1300" << true;
        // Guessing between 10 and 40 could put a frame on the wrong item. Item 3 is still placed,
        // and the doubt about the twins does not ask for another walk.
        QTest::newRow("two items that read the same: neither")
            << QStringList{"1;Twin;;a", "2;Twin;;b", "3;Solo;;c"}
            << QStringList{";Twin;" + tray + ";10", ";Twin;" + tray + ";40", ";Solo;" + tray + ";70"} << "-"
            << "3@70" << true;
        // One button carries the text as its description and the other as its name; both count as
        // the same text.
        QTest::newRow("two buttons that read the same: neither")
            << QStringList{"1;Twin;;a"} << QStringList{";Twin;" + tray + ";10", "Twin;;" + tray + ";40"} << "-"
            << "" << true;
        // The item has found its button, so the result is complete even without a frame, unlike an
        // item whose button is missing.
        QTest::newRow("a hidden button has no frame")
            << QStringList{"1;CopyQ;;copyq"} << QStringList{";CopyQ;" + tray + ";0;hidden"} << "-"
            << "" << true;
        // Nothing is known about item 1, so it does not hold back completeness either.
        QTest::newRow("an item that never answered is left out")
            << QStringList{"!1", "2;Xpad;;xpad"} << QStringList{";Xpad;" + tray + ";30"} << "-"
            << "2@30" << true;
        QTest::newRow("an item without a button yet: walk again")
            << QStringList{"1;CopyQ;;copyq", "2;New;;new"} << QStringList{";CopyQ;" + tray + ";30"} << "-"
            << "1@30" << false;
        // An empty text must not match the empty button at 0, or every nameless button would
        // become a candidate.
        QTest::newRow("an item without any text cannot be placed by text")
            << QStringList{"1;;;anon", "2;Xpad;;xpad"} << QStringList{";;" + tray + ";0", ";Xpad;" + tray + ";30"}
            << "-"
            << "2@30" << true;

        // The first button, at 1224, goes to the first remembered id, xpad, which is item 2. The
        // items' own order would give the opposite result.
        QTest::newRow("xfce: the remembered order, not the watcher's")
            << QStringList{"1;CopyQ;;CopyQ_copyq", "2;Xpad;;xpad"}
            << QStringList{";;" + tray + ";1224", ";;" + tray + ";1252"} << "xpad,CopyQ_copyq"
            << "1@1252 2@1224" << true;
        // Two items need a row of two, so the single button in the other container is passed over
        // and does not shift the positions.
        QTest::newRow("xfce: the row of buttons as long as the items, beside other buttons")
            << QStringList{"1;A;;a", "2;B;;b"}
            << QStringList{";;:1.0:/other;0", ";;" + tray + ";100", ";;" + tray + ";128"} << "b,a"
            << "1@128 2@100" << true;
        // One id and one button would fit each other, yet item 1 is not placed either: while b is
        // missing from the order, the row cannot be relied on.
        QTest::newRow("xfce: an id the panel has not taken in yet")
            << QStringList{"1;A;;a", "2;B;;b"} << QStringList{";;" + tray + ";100"} << "a"
            << "" << false;
        // With two ids and one button, the button at 100 may belong to either, so nobody is placed
        // until the row is whole.
        QTest::newRow("xfce: a button not made yet")
            << QStringList{"1;A;;a", "2;B;;b"} << QStringList{";;" + tray + ";100"} << "b,a"
            << "" << false;
        // The order names peer once while two items have that id. The three buttons still fit the
        // three items, and c, standing before the shared id, surely has the first one.
        QTest::newRow("xfce: items sharing an id get none, the others keep theirs")
            << QStringList{"1;P 0;;peer", "2;P 1;;peer", "3;C;;c"}
            << QStringList{";;" + tray + ";0", ";;" + tray + ";28", ";;" + tray + ";56"} << "c,peer"
            << "3@0" << true;
        // The hidden button uses up b's turn. Were it dropped from the row, b would take the
        // button at 28 and c would have none.
        QTest::newRow("xfce: a hidden button keeps its place in the order")
            << QStringList{"1;A;;a", "2;B;;b", "3;C;;c"}
            << QStringList{";;" + tray + ";0", ";;" + tray + ";0;hidden", ";;" + tray + ";28"} << "a,b,c"
            << "1@0 3@28" << true;
        // Pairing by position needs x to rise along the row. Here it falls from 128 to 100, so the
        // tree may not be in the order seen on screen.
        QTest::newRow("xfce: a tree whose order is not the layout's")
            << QStringList{"1;A;;a", "2;B;;b"} << QStringList{";;" + tray + ";128", ";;" + tray + ";100"} << "a,b"
            << "" << false;
        // Either container could be the tray for a single item, and the length is all there is to
        // tell them apart.
        QTest::newRow("xfce: two rows of the same length")
            << QStringList{"1;A;;a"} << QStringList{";;:1.0:/one;0", ";;:1.0:/two;50"} << "a"
            << "" << false;
        // Item 2 is missing from the order, which would mean waiting for an Active item; being
        // Passive, it is left out and the two buttons fit a and c.
        QTest::newRow("xfce: a Passive item the panel neither shows nor remembers")
            << QStringList{"1;A;;a", "2;N;;n;Passive", "3;C;;c"} << QStringList{";;" + tray + ";0", ";;" + tray + ";28"}
            << "a,c"
            << "1@0 3@28" << true;
        // Three ids do not fit two buttons, but leaving out the Passive p does, so c takes the
        // second button.
        QTest::newRow("xfce: a remembered Passive item without a button")
            << QStringList{"1;A;;a", "2;P;;p;Passive", "3;C;;c"} << QStringList{";;" + tray + ";0", ";;" + tray + ";28"}
            << "a,p,c"
            << "1@0 3@28" << true;
        // Here all three ids fit the three buttons, so p must keep its turn. Leaving it out as in
        // the row above would give c the hidden button.
        QTest::newRow("xfce: a Passive item with a hidden button")
            << QStringList{"1;A;;a", "2;P;;p;Passive", "3;C;;c"}
            << QStringList{";;" + tray + ";0", ";;" + tray + ";0;hidden", ";;" + tray + ";28"} << "a,p,c"
            << "1@0 3@28" << true;
        // p stands first in the order, so counting it would take the only button away from a.
        QTest::newRow("xfce: an Active item goes Passive and its button goes")
            << QStringList{"1;A;;a;Active", "2;P;;p;Passive"} << QStringList{";;" + tray + ";0"} << "p,a"
            << "1@0" << true;
        // The order gives three buttons with p or two without it; one button means that the row is
        // still changing.
        QTest::newRow("xfce: a row that fits neither reading")
            << QStringList{"1;A;;a", "2;P;;p;Passive", "3;C;;c"} << QStringList{";;" + tray + ";0"} << "a,p,c"
            << "" << false;
        // The same gap for an item that is not Passive makes the result incomplete.
        QTest::newRow("lxqt: a Passive item without a button is not awaited")
            << QStringList{"1;CopyQ;;copyq", "2;Idle;;idle;Passive"} << QStringList{";CopyQ;" + tray + ";30"} << "-"
            << "1@30" << true;
        // An item without an id can match no remembered one, so waiting for it would never end.
        QTest::newRow("xfce: an item without an id stays out of the order")
            << QStringList{"1;A;;a", "2;B;;"} << QStringList{";;" + tray + ";10"} << "a"
            << "1@10" << true;
    }

    void match()
    {
        QFETCH(QStringList, items);
        QFETCH(QStringList, buttons);
        QFETCH(QString, known);
        QFETCH(QString, expected);
        QFETCH(bool, complete);
        // Stays empty for "-". Note that an empty text would not give an empty order: split()
        // returns one empty id for it.
        std::optional<QStringList> knownIds;
        if (known != QLatin1String("-"))
            knownIds = known.split(QLatin1Char(','));
        const QList<SniItem> itemList = makeItems(items);
        const auto m = PanelFrames::match(itemList, makeButtons(buttons), knownIds);
        // The whole map is compared, so a frame given to an item that should have none fails too.
        QCOMPARE(describe(m.frames), expected);
        QCOMPARE(m.complete, complete);
        // A frame is always one of the buttons' own rectangles.
        for (const auto &f : m.frames)
            QCOMPARE(f.height, 28.0);
    }

    // A panel that lags behind the tray is given time, however often it is read.
    void retryAfter_data()
    {
        QTest::addColumn<qint64>("lagMs");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<bool>("missed");
        QTest::addColumn<bool>("nextPass");
        QTest::addColumn<int>("askAgainMs"); // -1: not asked again

        // Held as qint64 because the type of each value in a row must match its column exactly;
        // the casts on the plain numbers below are there for the same reason.
        const qint64 window = PanelFrames::retryWindowMs;
        // The waits fit 200 ms doubled with each attempt: 200 at the first, 800 at the third, and
        // 3200 as the longest.
        QTest::newRow("first early walk") << qint64(0) << 1 << false << true << 200;
        QTest::newRow("spaced further apart") << qint64(600) << 3 << false << true << 800;
        // A reader that asks every few milliseconds walks a hundred times in half a second.
        QTest::newRow("many fast walks") << qint64(500) << 100 << false << true << 3200;
        // Attempt 40 would wait 3200 ms, but only 100 ms of the window are left, so the wait is
        // cut to end with it.
        QTest::newRow("near the end of the window") << window - 100 << 40 << false << true << 100;
        // The end itself is outside: a lag equal to the window gets no further try.
        QTest::newRow("window over") << window << 41 << false << false << -1;
        QTest::newRow("missed, at once") << qint64(0) << 1 << true << true << 200;
        // The full 3200 ms is expected at 5000, so this row holds only while the window is at
        // least 8200 ms long.
        QTest::newRow("missed, later: the timer only") << qint64(5000) << 8 << true << false << 3200;
        QTest::newRow("missed, window over") << window + 1 << 60 << true << false << -1;
    }
    void retryAfter()
    {
        QFETCH(qint64, lagMs);
        QFETCH(int, attempt);
        QFETCH(bool, missed);
        QFETCH(bool, nextPass);
        QFETCH(int, askAgainMs);
        const PanelFrames::Retry r = PanelFrames::retryAfter(lagMs, attempt, missed);
        QCOMPARE(r.nextPass, nextPass);
        QCOMPARE(r.askAgainMs.value_or(-1), askAgainMs);
    }

    // A walk in the middle of the panel's making its row anew places nobody:
    // the items placed before keep their frames, the newcomer has none yet.
    void keepMissed_data()
    {
        QTest::addColumn<QStringList>("items"); // keys
        QTest::addColumn<QStringList>("placed"); // "key@x" from the walk
        QTest::addColumn<QStringList>("before"); // "key@x" before it
        QTest::addColumn<QString>("expected");

        QTest::newRow("a walk that placed nobody")
            << QStringList{"1", "2", "3"} << QStringList{} << QStringList{"1@10", "2@40"} << "1@10 2@40";
        // The merge goes item by item: 1 moves to 70 while 2, which this walk did not place, stays
        // at 40.
        QTest::newRow("a new frame over the old one")
            << QStringList{"1", "2"} << QStringList{"1@70"} << QStringList{"1@10", "2@40"} << "1@70 2@40";
        // The current items decide which old frames live on; otherwise a departed item would keep
        // its place for good.
        QTest::newRow("an item gone takes its frame along")
            << QStringList{"2"} << QStringList{} << QStringList{"1@10", "2@40"} << "2@40";
        QTest::newRow("an item never placed stays without")
            << QStringList{"1", "2"} << QStringList{"1@10"} << QStringList{} << "1@10";
    }
    void keepMissed()
    {
        QFETCH(QStringList, items);
        QFETCH(QStringList, placed);
        QFETCH(QStringList, before);
        QFETCH(QString, expected);
        QStringList lines;
        for (const QString &key : items)
            lines << key + QStringLiteral(";T;;id");
        const QList<SniItem> itemList = makeItems(lines);
        auto placements = [](const QStringList &frames) {
            QHash<QString, PanelFrames::Placement> h;
            for (const QString &f : frames) {
                // Built from the same service and path as in makeItems(), so that these keys meet
                // those of the item list.
                const QString key = SniItem::keyOf(
                    QStringLiteral(":1.") + f.section(QLatin1Char('@'), 0, 0), QStringLiteral("/StatusNotifierItem"));
                h.insert(key, {platform::Rect(f.section(QLatin1Char('@'), 1).toDouble(), 0, 28, 28), 7});
            }
            return h;
        };
        QHash<QString, platform::Rect> frames;
        const auto kept = PanelFrames::keepMissed(placements(placed), placements(before), itemList);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            // Every placement here was given bar 7, so this fails if the merge carries over the
            // frame but loses the bar.
            QCOMPARE(it->bar, 7u);
            frames.insert(it.key(), it->frame);
        }
        QCOMPARE(describe(frames), expected);
    }

    // A plug's tree as its X window names it: whoever owns the window writes it, so only a node of the tree passes.
    void plugRef_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("service"); // empty: refused
        QTest::addColumn<QString>("path");

        // A unique name begins with a colon itself, so cutting at the first colon would leave an
        // empty name.
        QTest::newRow("a unique name, as GTK's bridge writes it")
            << QByteArray(":1.3:/org/a11y/atspi/accessible/1") << QStringLiteral(":1.3")
            << QStringLiteral("/org/a11y/atspi/accessible/1");
        QTest::newRow("a well-known name")
            << QByteArray("org.example.Panel:/org/a11y/atspi/accessible/7") << QStringLiteral("org.example.Panel")
            << QStringLiteral("/org/a11y/atspi/accessible/7");
        QTest::newRow("no colon") << QByteArray("/org/a11y/atspi/accessible/1") << QString() << QString();
        QTest::newRow("no path") << QByteArray(":1.3:") << QString() << QString();
        QTest::newRow("no name") << QByteArray(":/org/a11y/atspi/accessible/1") << QString() << QString();
        // This is a well-formed path, but AT-SPI uses it to say that there is no object, so it
        // needs a check of its own.
        QTest::newRow("the null node") << QByteArray(":1.3:/org/a11y/atspi/null") << QString() << QString();
        // D-Bus paths allow only letters, digits and underscores between slashes, so both the dots
        // and the space rule this one out.
        QTest::newRow("a path that is none") << QByteArray(":1.3:/org/a11y/../x y") << QString() << QString();
        QTest::newRow("a name that is none") << QByteArray("1bad..name:/org/x") << QString() << QString();
        // The length is given because the text would otherwise end at the NUL, leaving
        // ":1.3:/org/a11y", which is well formed. It counts 14 bytes before the NUL, the NUL, and
        // 2 after it.
        QTest::newRow("a NUL inside") << QByteArray(":1.3:/org/a11y\0/x", 17) << QString() << QString();
        QTest::newRow("empty") << QByteArray() << QString() << QString();
    }
    void plugRef()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, service);
        QFETCH(QString, path);
        const auto ref = PanelFrames::plugRef(id);
        QCOMPARE(ref.has_value(), !service.isEmpty());
        if (ref) {
            QCOMPARE(ref->first, service);
            QCOMPARE(ref->second, path);
        }
    }

    // The panel's tree against X: the ratio from its own windows, each button placed in the window that holds it.
    void placement_data()
    {
        using platform::Rect;
        using Rects = QList<Rect>;
        QTest::addColumn<Rects>("treeWindows");
        QTest::addColumn<Rects>("xWindows"); // windows 1, 2, ... in order
        QTest::addColumn<Rect>("button"); // as the tree gives it
        QTest::addColumn<Rect>("expected"); // device pixels; width 0: no placement
        QTest::addColumn<int>("bar");

        const Rect top(0, 0, 1280, 28), bottom(0, 772, 1280, 28), left(0, 0, 28, 800);
        QTest::newRow("scale 1") << Rects{top} << Rects{top} << Rect(1224, 2, 24, 24) << Rect(1224, 2, 24, 24) << 1;
        // The tree says 640x28 where X says 1280x56, so the ratio is 2 and every number of the
        // button doubles: 556 to 1112, 24 to 48.
        QTest::newRow("scale 2: logical extents doubled") << Rects{Rect(0, 0, 640, 28)} << Rects{Rect(0, 0, 1280, 56)}
                                                          << Rect(556, 2, 24, 24) << Rect(1112, 4, 48, 48) << 1;
        // The offset is scaled as well: 372 becomes 744 for the panel and 374 becomes 748 for the
        // button.
        QTest::newRow("scale 2 with a bottom panel") << Rects{Rect(0, 372, 640, 28)} << Rects{Rect(0, 744, 1280, 56)}
                                                     << Rect(600, 374, 24, 24) << Rect(1200, 748, 48, 48) << 1;
        // The button covers y 774 to 798, inside the bottom panel's 772 to 800, so it belongs to
        // window 2.
        QTest::newRow("two panels: the one that holds the button")
            << Rects{top, bottom} << Rects{top, bottom} << Rect(1224, 774, 24, 24) << Rect(1224, 774, 24, 24) << 2;
        QTest::newRow("vertical panel at the left")
            << Rects{left} << Rects{left} << Rect(2, 700, 24, 24) << Rect(2, 700, 24, 24) << 1;
        // The heights would give a ratio of 1 but the widths 1280 to 180, so no single scale turns
        // one window into the other.
        QTest::newRow("a tree window that is no X panel: no ratio")
            << Rects{Rect(1100, 0, 180, 28)} << Rects{top} << Rect(1224, 2, 24, 24) << Rect() << 0;
        // The first pair gives 1 and the second gives 2 (386 becomes 772, 14 becomes 28). One
        // ratio has to hold for all windows.
        QTest::newRow("windows that disagree on the scale")
            << Rects{top, Rect(0, 386, 640, 14)} << Rects{top, bottom} << Rect(1224, 2, 24, 24) << Rect() << 0;
        QTest::newRow("a button outside every panel")
            << Rects{top} << Rects{top} << Rect(600, 300, 24, 24) << Rect() << 0;
        // It begins inside, but 1270 + 24 is 1294, past the panel's edge at 1280; the whole button
        // must lie within.
        QTest::newRow("a button reaching past its panel")
            << Rects{top} << Rects{top} << Rect(1270, 2, 24, 24) << Rect() << 0;
        QTest::newRow("no tree windows") << Rects{} << Rects{top} << Rect(1224, 2, 24, 24) << Rect() << 0;
    }
    void placement()
    {
        using platform::Rect;
        QFETCH(QList<Rect>, treeWindows);
        QFETCH(QList<Rect>, xWindows);
        QFETCH(Rect, button);
        QFETCH(Rect, expected);
        QFETCH(int, bar);
        QList<PanelFrames::PanelWindow> panels;
        // Windows are numbered from 1, so the 0 in the bar column can stand for no window at all.
        for (int i = 0; i < xWindows.size(); ++i)
            panels.append({quint32(i + 1), xWindows[i]});
        const auto ratio = PanelFrames::scaleRatio(treeWindows, panels);
        // A missing ratio and a button in no panel both end as an empty result; the rows do not
        // tell them apart.
        const auto placed = ratio ? PanelFrames::place(button, *ratio, panels) : std::nullopt;
        if (expected.width == 0) {
            QVERIFY(!placed);
            return;
        }
        QVERIFY(placed);
        QCOMPARE(placed->frame, expected);
        QCOMPARE(int(placed->bar), bar);
    }

    // Joining waits for the accessibility bus daemon's greeting: the first
    // walk, which start-up waits for, joins it; a bus that comes after that
    // is not joined by a later walk from the main loop.
    // The first walk joins the accessibility bus within start-up's budget; one
    // that comes later (at-spi started after us, or again) is joined in the
    // background, and the frames are then read again.
    void accessibilityBusJoined_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("there at the first walk") << true;
        QTest::newRow("there only later") << false;
    }
    void accessibilityBusJoined()
    {
        QFETCH(bool, atStart);
        // Declared before the PanelFrames object and so destroyed after it: the buses outlive
        // their user.
        PrivateBus session, a11y;
        QVERIFY2(session.start() && a11y.start(), "no dbus-daemon for private buses");
        if (atStart)
            QVERIFY(session.startLauncher(true, a11y.address()));
        // Created after the launcher in the first row, so that the first walk can already find the
        // accessibility bus.
        PanelFrames frames(session.connect(QStringLiteral("frames")));
        // A panel process that serves no tree: the walk ends at its first call.
        const QSet<qint32> panel{qint32(QCoreApplication::applicationPid())};
        frames.prefetch(panel);
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isWalking(), 10000);
        // In the second row this proves that the bus was not joined yet, without which the later
        // checks would show nothing.
        QCOMPARE(frames.joinedAccessibilityBus(), atStart);
        if (atStart)
            return;
        // Past start-up, where a walk waited for is allowed to join it at once.
        QTRY_VERIFY_WITH_TIMEOUT(frames.startBudgetSpent(), 10000);
        // Started only once the start-up budget is spent; any earlier, a walk could join the bus
        // at once and the background way would go untested.
        QVERIFY(session.startLauncher(true, a11y.address()));
        // The spy must listen before the refresh, or a signal sent early would be lost.
        QSignalSpy changed(&frames, &PanelFrames::changed);
        frames.invalidate();
        frames.refresh({}, panel, {});
        QTRY_VERIFY_WITH_TIMEOUT(frames.joinedAccessibilityBus(), 10000);
        QVERIFY(!frames.joiningAccessibilityBus());
        // An exact count: asking a second time fails the test just as not asking does.
        QCOMPARE(session.asked(), 1);
        // Checked without waiting, so the signal must have been sent by the time the join can be
        // seen.
        QVERIFY(!changed.isEmpty()); // the frames are read again, now with the bus
    }
};

// Makes a QCoreApplication, so no display is needed, yet there is an event loop for the waits
// above.
QTEST_GUILESS_MAIN(TestPanelFrames)
#include "tst_panelframes.moc"
