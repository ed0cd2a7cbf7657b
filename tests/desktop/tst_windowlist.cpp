// The window list of the X display: layers chosen from our own level property,
// tray icons and EWMH types, and the live list on a real panel with a cover.

#include "TrayChecks.h"

#include "platform/freedesktop/x11/XCoverWindow.h"
#include "platform/freedesktop/x11/XWindowServer.h"

#include <QApplication>

using namespace traytest;
using Facts = XWindowServer::WindowFacts;
// Puts Facts into Qt's metatype system, through which QTest::addColumn and QFETCH store and fetch
// the rows of layer_data().
Q_DECLARE_METATYPE(Facts)

class TestWindowList : public QObject {
    Q_OBJECT
    TrayChecks c;

    // The defaults describe a mapped window that the window manager handles. ownLevel and xembed
    // are not set here, so a row that needs them sets them on the result.
    static Facts facts(
        QList<QByteArray> types, QList<QByteArray> states = {}, bool overrideRedirect = false, bool mapped = true)
    {
        Facts f;
        f.types = std::move(types);
        f.states = std::move(states);
        f.overrideRedirect = overrideRedirect;
        f.mapped = mapped;
        return f;
    }

    // Reads the list anew on each call, through a short-lived server on the shared connection. No
    // list at all comes back as an empty one, so liveList() checks for emptiness before it
    // searches.
    static QList<QVariantMap> entries()
    {
        QList<QVariantMap> list;
        XWindowServer server(XConnection::instance());
        const auto v = server.copyWindowList();
        if (v)
            for (const QVariant &e : v->toList())
                list.append(e.toMap());
        return list;
    }
    // An entry without bounds gives nullopt, which never equals an optional holding the icon's
    // frame, so such an entry can't be taken for the cover or the icon.
    static std::optional<platform::Rect> bounds(const QVariantMap &e)
    {
        if (!e.contains(platform::WindowKey::Bounds))
            return std::nullopt;
        const QVariantMap b = e.value(platform::WindowKey::Bounds).toMap();
        return platform::Rect(b.value(platform::WindowKey::X).toDouble(), b.value(platform::WindowKey::Y).toDouble(),
            b.value(platform::WindowKey::Width).toDouble(), b.value(platform::WindowKey::Height).toDouble());
    }

private Q_SLOTS:
    void layer_data()
    {
        QTest::addColumn<Facts>("facts");
        QTest::addColumn<int>("layer");
        // With the dock type alone this window would be 24; the level of our own decides first and
        // gives 26.
        Facts own = facts({"_NET_WM_WINDOW_TYPE_DOCK"});
        own.ownLevel = 26;
        QTest::newRow("our level wins over the type") << own << 26;
        Facts icon = facts({});
        icon.xembed = true;
        QTest::newRow("tray icon") << icon << 25;
        // The reverse of the row above: a known type is stronger than the XEmbed mark, so this
        // stays at 24 and is not lifted to 25 as an icon.
        Facts qtDock = facts({"_NET_WM_WINDOW_TYPE_DOCK"});
        qtDock.xembed = true;
        QTest::newRow("dock carrying _XEMBED_INFO (a Qt panel)") << qtDock << 24;
        QTest::newRow("desktop") << facts({"_NET_WM_WINDOW_TYPE_DESKTOP"}) << -20;
        QTest::newRow("normal") << facts({"_NET_WM_WINDOW_TYPE_NORMAL"}) << 0;
        QTest::newRow("no type, managed") << facts({}) << 0;
        QTest::newRow("dialog") << facts({"_NET_WM_WINDOW_TYPE_DIALOG"}) << 0;
        QTest::newRow("utility") << facts({"_NET_WM_WINDOW_TYPE_UTILITY"}) << 3;
        QTest::newRow("dock") << facts({"_NET_WM_WINDOW_TYPE_DOCK"}) << 24;
        QTest::newRow("popup menu") << facts({"_NET_WM_WINDOW_TYPE_POPUP_MENU"}, {}, true) << 101;
        QTest::newRow("tooltip") << facts({"_NET_WM_WINDOW_TYPE_TOOLTIP"}, {}, true) << 101;
        QTest::newRow("notification") << facts({"_NET_WM_WINDOW_TYPE_NOTIFICATION"}) << 101;
        // A type that isn't known is passed over and the next in the list decides, here the dock's
        // 24.
        QTest::newRow("unknown type, then dock")
            << facts({"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_DOCK"}) << 24;
        // This row and the next differ only in being mapped: 101 when shown, 0 when not.
        QTest::newRow("override-redirect, mapped") << facts({}, {}, true, true) << 101;
        QTest::newRow("override-redirect helper, unmapped") << facts({}, {}, true, false) << 0;
        QTest::newRow("normal, always on top") << facts({"_NET_WM_WINDOW_TYPE_NORMAL"}, {"_NET_WM_STATE_ABOVE"}) << 3;
        QTest::newRow("normal, below") << facts({"_NET_WM_WINDOW_TYPE_NORMAL"}, {"_NET_WM_STATE_BELOW"}) << -1;
    }
    void layer()
    {
        QFETCH(Facts, facts);
        QFETCH(int, layer);
        QCOMPARE(XWindowServer::layerFor(facts), layer);
    }

    // With no connection the list is absent rather than empty, so a caller can tell "no display"
    // from "no windows".
    void noDisplayNoList()
    {
        XWindowServer server(nullptr);
        QVERIFY(!server.copyWindowList());
        QVERIFY(server.screenFrames().isEmpty());
        QVERIFY(!server.createCoverWindow({}));
    }

    // QtTest runs this before the other slots wherever it stands, and runs none of them if it
    // fails.
    void initTestCase() { QVERIFY(c.start(QStringLiteral("xfce4"), {QStringLiteral("yad")})); }

    void liveList()
    {
        const auto items = c.waitAny(c.pid(QStringLiteral("yad")));
        // Exactly one item with both position and size is required, since the next line
        // dereferences the two optionals.
        QVERIFY(items.size() == 1 && items.first().position && items.first().size);
        const platform::Rect icon(*items.first().position, *items.first().size);

        XWindowServer server(XConnection::instance());
        const double h = server.screenFrames().value(0).height;
        platform::CoverWindowSettings s;
        // The item's y counts down from the top, contentRect's up from the bottom. With h = 1080,
        // y = 10 and height 24, the cover's y is 1080 - 34 = 1046.
        s.contentRect = platform::Rect(icon.x, h - (icon.y + icon.height), icon.width, icon.height);
        auto cover = server.createCoverWindow(s);
        QVERIFY(traytest::layCover(cover));

        const QList<QVariantMap> list = entries();
        QVERIFY(!list.isEmpty());
        // The whole file name: the kernel's short name would cut it at 15 characters.
        const QString me = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // Keeps the owner check below meaningful: with a name of 15 characters or fewer, a cut
        // name and the whole one would look the same.
        QVERIFY(me.size() > 15);
        int coverAt = -1, iconAt = -1, panelAt = -1;
        for (int i = 0; i < list.size(); ++i) {
            const QVariantMap &e = list.at(i);
            // toInt() would convert other number types too, so the stored type is checked by
            // itself.
            QVERIFY(e.value(platform::WindowKey::Layer).metaType().id() == QMetaType::Int);
            const int layer = e.value(platform::WindowKey::Layer).toInt();
            const QString owner = e.value(platform::WindowKey::OwnerName).toString();
            // The cover and the icon have the same frame, so layer and owner are what tell them
            // apart.
            if (layer == 26 && bounds(e) == std::optional<platform::Rect>(icon) && owner == me)
                coverAt = i;
            if (layer == 25 && owner == QLatin1String("yad") && bounds(e) == std::optional<platform::Rect>(icon))
                iconAt = i;
            // Keeps the first match, the frontmost panel window, as the panel may have several at
            // this layer.
            if (layer == 24 && owner == QLatin1String("xfce4-panel") && panelAt < 0)
                panelAt = i;
        }
        QVERIFY2(coverAt >= 0, "the cover is not listed at layer 26 with its frame");
        QVERIFY2(iconAt >= 0, "yad's icon is not listed at layer 25 with its frame");
        QVERIFY2(panelAt >= 0, "the panel is not listed at layer 24");
        // Front to back: the cover over the icon over the panel.
        QVERIFY(coverAt < iconAt);
        QVERIFY(iconAt < panelAt);

        // The cover must leave the list once released; the fresh read may hold no window at layer
        // 26, whoever owns it.
        cover.reset();
        for (const QVariantMap &e : entries())
            QVERIFY(e.value(platform::WindowKey::Layer).toInt() != 26);
    }
};

QTEST_MAIN(TestWindowList)
#include "tst_windowlist.moc"
