// Pairing StatusNotifierItems with the panel's buttons: by the text lxqt-panel
// gives its buttons, and by xfce4-panel's remembered order where buttons carry no text.

#include "platform/freedesktop/atspi/PanelFrames.h"

#include <QtTest>

namespace {

// "key;title;tooltip;id", a leading '!' on the key for an item whose properties never came.
QList<SniItem> makeItems(const QStringList &lines)
{
    QList<SniItem> items;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(';'));
        SniItem item;
        QString key = f.value(0);
        item.loaded = !key.startsWith(QLatin1Char('!'));
        if (!item.loaded)
            key.remove(0, 1);
        item.service = QStringLiteral(":1.") + key;
        item.path = QStringLiteral("/StatusNotifierItem");
        if (item.loaded) {
            if (!f.value(1).isEmpty())
                item.title = f.value(1);
            if (!f.value(2).isEmpty())
                item.tooltipTitle = f.value(2);
            if (!f.value(3).isEmpty())
                item.id = f.value(3);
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
        const QStringList f = line.split(QLatin1Char(';'));
        PanelFrames::Button b;
        b.name = f.value(0);
        b.description = f.value(1);
        b.container = f.value(2);
        b.frame = platform::Rect(f.value(3).toDouble(), 0, 28, 28);
        b.showing = f.value(4) != QLatin1String("hidden");
        buttons.append(b);
    }
    return buttons;
}

// "key@x" for each framed item, sorted.
QString describe(const QHash<QString, platform::Rect> &frames)
{
    QStringList parts;
    for (auto it = frames.cbegin(); it != frames.cend(); ++it)
        parts << it.key().mid(3).section(QLatin1Char('/'), 0, 0) + QLatin1Char('@') + QString::number(it->x);
    parts.sort();
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestPanelFrames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void match_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("known"); // comma-separated ids, "-" when the panel keeps no order
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("complete");

        const QString tray = QStringLiteral(":1.0:/tray");
        QTest::newRow("lxqt: by description, whatever the button order")
            << QStringList{"1;CopyQ;;copyq", "2;Xpad;;xpad"}
            << QStringList{"+;;" + tray + ";0;hidden", ";Xpad;" + tray + ";1224", ";CopyQ;" + tray + ";1252"} << "-"
            << "1@1252 2@1224" << true;
        QTest::newRow("lxqt: the tooltip title before the Title")
            << QStringList{"1;WireGuard;Battery;wg", "2;Battery x;;b"}
            << QStringList{";WireGuard;" + tray + ";1196", ";Battery;" + tray + ";1224", ";Battery x;" + tray + ";1252"}
            << "-"
            << "1@1224 2@1252" << true;
        QTest::newRow("by accessible name") << QStringList{"1;Mail;;m"} << QStringList{"Mail;;" + tray + ";1300"} << "-"
                                            << "1@1300" << true;
        QTest::newRow("two items that read the same: neither")
            << QStringList{"1;Twin;;a", "2;Twin;;b", "3;Solo;;c"}
            << QStringList{";Twin;" + tray + ";10", ";Twin;" + tray + ";40", ";Solo;" + tray + ";70"} << "-"
            << "3@70" << true;
        QTest::newRow("two buttons that read the same: neither")
            << QStringList{"1;Twin;;a"} << QStringList{";Twin;" + tray + ";10", "Twin;;" + tray + ";40"} << "-"
            << "" << true;
        QTest::newRow("a hidden button has no frame")
            << QStringList{"1;CopyQ;;copyq"} << QStringList{";CopyQ;" + tray + ";0;hidden"} << "-"
            << "" << true;
        QTest::newRow("an item that never answered is left out")
            << QStringList{"!1", "2;Xpad;;xpad"} << QStringList{";Xpad;" + tray + ";30"} << "-"
            << "2@30" << true;
        QTest::newRow("an item without a button yet: walk again")
            << QStringList{"1;CopyQ;;copyq", "2;New;;new"} << QStringList{";CopyQ;" + tray + ";30"} << "-"
            << "1@30" << false;
        QTest::newRow("an item without any text cannot be placed by text")
            << QStringList{"1;;;anon", "2;Xpad;;xpad"} << QStringList{";;" + tray + ";0", ";Xpad;" + tray + ";30"}
            << "-"
            << "2@30" << true;

        QTest::newRow("xfce: the remembered order, not the watcher's")
            << QStringList{"1;CopyQ;;CopyQ_copyq", "2;Xpad;;xpad"}
            << QStringList{";;" + tray + ";1224", ";;" + tray + ";1252"} << "xpad,CopyQ_copyq"
            << "1@1252 2@1224" << true;
        QTest::newRow("xfce: the row of buttons as long as the items, beside other buttons")
            << QStringList{"1;A;;a", "2;B;;b"}
            << QStringList{";;:1.0:/other;0", ";;" + tray + ";100", ";;" + tray + ";128"} << "b,a"
            << "1@128 2@100" << true;
        QTest::newRow("xfce: an id the panel has not taken in yet")
            << QStringList{"1;A;;a", "2;B;;b"} << QStringList{";;" + tray + ";100"} << "a"
            << "" << false;
        QTest::newRow("xfce: a button not made yet")
            << QStringList{"1;A;;a", "2;B;;b"} << QStringList{";;" + tray + ";100"} << "b,a"
            << "" << false;
        QTest::newRow("xfce: items sharing an id get none, the others keep theirs")
            << QStringList{"1;P 0;;peer", "2;P 1;;peer", "3;C;;c"}
            << QStringList{";;" + tray + ";0", ";;" + tray + ";28", ";;" + tray + ";56"} << "c,peer"
            << "3@0" << true;
        QTest::newRow("xfce: a hidden button keeps its place in the order")
            << QStringList{"1;A;;a", "2;B;;b", "3;C;;c"}
            << QStringList{";;" + tray + ";0", ";;" + tray + ";0;hidden", ";;" + tray + ";28"} << "a,b,c"
            << "1@0 3@28" << true;
        QTest::newRow("xfce: a tree whose order is not the layout's")
            << QStringList{"1;A;;a", "2;B;;b"} << QStringList{";;" + tray + ";128", ";;" + tray + ";100"} << "a,b"
            << "" << false;
        QTest::newRow("xfce: two rows of the same length")
            << QStringList{"1;A;;a"} << QStringList{";;:1.0:/one;0", ";;:1.0:/two;50"} << "a"
            << "" << false;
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
        std::optional<QStringList> knownIds;
        if (known != QLatin1String("-"))
            knownIds = known.split(QLatin1Char(','));
        const QList<SniItem> itemList = makeItems(items);
        const auto m = PanelFrames::match(itemList, makeButtons(buttons), knownIds);
        QCOMPARE(describe(m.frames), expected);
        QCOMPARE(m.complete, complete);
        // A frame is always one of the buttons' own rectangles.
        for (const auto &f : m.frames)
            QCOMPARE(f.height, 28.0);
    }
};

QTEST_GUILESS_MAIN(TestPanelFrames)
#include "tst_panelframes.moc"
