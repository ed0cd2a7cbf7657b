// Cover windows on a real panel (xfce4-panel with yad's XEmbed icon): where
// they land, what they show, that they stay above the panel and swallow clicks.

#include "TrayChecks.h"
#include "WindowManagerFence.h"

#include "platform/freedesktop/x11/XCoverWindow.h"
#include "platform/freedesktop/x11/XWindowServer.h"

#include <QApplication>

#include <csignal>

using namespace traytest;

class TestCovers : public QObject {
    Q_OBJECT
    TrayChecks c;
    // Declared after c, so it is destroyed before it.
    std::unique_ptr<XWindowServer> server;
    platform::Rect icon; // yad's icon, root coordinates
    // Set from the first screen in initTestCase; settingsFor needs it to flip y, so no cover may
    // be asked for earlier.
    double screenHeight = 0;

    platform::CoverWindowSettings settingsFor(const platform::Rect &root) const
    {
        platform::CoverWindowSettings s;
        // Root coordinates count y down from the top, while contentRect counts up from the bottom
        // to the rectangle's lower edge. The "wide run" row (y 1, height 20) on a screen 768 high
        // gives 768 - (1 + 20) = 747.
        s.contentRect = platform::Rect(root.x, screenHeight - (root.y + root.height), root.width, root.height);
        s.effectFrame = platform::Rect(0, 0, root.width, root.height);
        return s;
    }

    // The screen's pixel at a root point, read by ImageMagick rather than by our own X code.
    std::optional<quint32> pixel(int x, int y)
    {
        QByteArray out;
        if (c.session.run(QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                    QStringLiteral("1x1+%1+%2").arg(x).arg(y), QStringLiteral("-depth"), QStringLiteral("8"),
                    QStringLiteral("txt:-")},
                10000, &out)
            != 0)
            return std::nullopt;
        const auto m = QRegularExpression(QStringLiteral("#([0-9A-Fa-f]{6})")).match(QString::fromLatin1(out));
        if (!m.hasMatch())
            return std::nullopt;
        return m.captured(1).toUInt(nullptr, 16);
    }

    bool click(const QPointF &at)
    {
        return c.session.run(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(int(at.x())), QString::number(int(at.y())),
                       QStringLiteral("click"), QStringLiteral("1")})
            == 0;
    }
    QPointF centre(const platform::Rect &r) const { return QPointF(r.x + r.width / 2, r.y + r.height / 2); }
    QString mark() const { return c.session.dir() + QStringLiteral("/yad-clicked"); }
    // The window manager has handled what was asked of it, so the raise it did
    // is on the server; our restacking in answer follows from the event loop.
    void settle() { QVERIFY(windowManagerFence(XConnection::instance())); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(c.start(QStringLiteral("xfce4"), {QStringLiteral("yad")}));
        server = std::make_unique<XWindowServer>(XConnection::instance());
        const auto screens = server->screenFrames();
        QVERIFY(!screens.isEmpty());
        screenHeight = screens.first().height;
        const auto items = c.waitAny(c.pid(QStringLiteral("yad")));
        QVERIFY(items.size() == 1 && items.first().position && items.first().size);
        icon = platform::Rect(*items.first().position, *items.first().size);
    }

    // settingsFor flips y with the first screen's height alone, which fits root coordinates
    // because there is one screen and it starts at the origin.
    void screens()
    {
        const auto screens = server->screenFrames();
        QCOMPARE(screens.size(), 1);
        QCOMPARE(screens.first().x, 0.0);
        QCOMPARE(screens.first().y, 0.0);
        QVERIFY(screens.first().width > 0 && screens.first().height > 0);
    }

    void landsWhereAsked_data()
    {
        QTest::addColumn<platform::Rect>("root");
        QTest::newRow("over the icon") << icon;
        QTest::newRow("top-left corner") << platform::Rect(0, 0, 30, 24);
        QTest::newRow("wide run") << platform::Rect(200, 1, 301, 20);
        QTest::newRow("one pixel") << platform::Rect(640, 10, 1, 1);
    }
    void landsWhereAsked()
    {
        QFETCH(platform::Rect, root);
        auto cover = server->createCoverWindow(settingsFor(root));
        QVERIFY(cover);
        QVERIFY(layCover(cover));
        const auto *x = static_cast<XCoverWindow *>(cover.get());
        QCOMPARE(xwininfoFrame(c.session, x->window()), std::optional<platform::Rect>(root));
    }

    void coversTheIconWithThePanelColour()
    {
        const auto outside = pixel(int(icon.x) - 1, int(icon.y + icon.height / 2));
        QVERIFY(outside);
        auto cover = server->createCoverWindow(settingsFor(icon));
        QVERIFY(layCover(cover));
        QCOMPARE(static_cast<XCoverWindow *>(cover.get())->colour(), *outside);
        // The icon no longer shows: its centre now has the panel's colour.
        QCOMPARE(pixel(int(centre(icon).x()), int(centre(icon).y())), outside);
        takeDown(cover);
        QVERIFY(pixel(int(centre(icon).x()), int(centre(icon).y())) != outside); // the icon is back
    }

    void swallowsClicksOnTheIcon()
    {
        QFile::remove(mark());
        auto cover = server->createCoverWindow(settingsFor(icon));
        QVERIFY(layCover(cover));
        QVERIFY(click(centre(icon)));
        QVERIFY(!VirtualSession::waitFor([&] { return QFile::exists(mark()); }, 1500));
        // The same click without the cover reaches yad: the check above can tell.
        takeDown(cover);
        QVERIFY(click(centre(icon)));
        QVERIFY(VirtualSession::waitFor([&] { return QFile::exists(mark()); }, 5000));
    }

    void staysAboveThePanel()
    {
        auto cover = server->createCoverWindow(settingsFor(icon));
        QVERIFY(layCover(cover));
        const quint32 colour = static_cast<XCoverWindow *>(cover.get())->colour();
        // A click on the panel (away from the icon) has the window manager raise it.
        QVERIFY(click(QPointF(icon.x - 200, icon.y + icon.height / 2)));
        settle();
        QTRY_COMPARE_WITH_TIMEOUT(
            pixel(int(centre(icon).x()), int(centre(icon).y())), std::optional<quint32>(colour), 10000);
        // So has raising the panel outright.
        QByteArray panels;
        QCOMPARE(
            c.session.run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("xfce4-panel")}, 5000, &panels),
            0);
        for (const QByteArray &w : panels.split('\n')) {
            if (!w.trimmed().isEmpty())
                c.session.run(
                    QStringLiteral("xdotool"), {QStringLiteral("windowraise"), QString::fromLatin1(w.trimmed())});
        }
        settle();
        QTRY_COMPARE_WITH_TIMEOUT(
            pixel(int(centre(icon).x()), int(centre(icon).y())), std::optional<quint32>(colour), 10000);
    }

    void orderOutUnmapsAndReleaseDestroys()
    {
        auto cover = server->createCoverWindow(settingsFor(icon));
        QVERIFY(layCover(cover));
        const xcb_window_t w = static_cast<XCoverWindow *>(cover.get())->window();
        QCOMPARE(mapState(w), QStringLiteral("IsViewable"));
        takeDown(cover);
        QCOMPARE(mapState(w), QStringLiteral("IsUnMapped"));
        cover.reset();
        XConnection::instance()->flush();
        QCOMPARE(mapState(w), QStringLiteral("gone"));
    }

    // The X server stops (SIGSTOP on the session's own Xvfb) with a cover up: a
    // cover laid over the icon moved and the old one taken down wait for
    // nothing; the old one stays up until the new one is mapped, and once the
    // server runs again the new one is laid and the old one goes.
    void stoppedServerIsNotWaitedOn()
    {
        XConnection *x = XConnection::instance();
        auto going = server->createCoverWindow(settingsFor(icon));
        QVERIFY(layCover(going));
        const auto *old = static_cast<XCoverWindow *>(going.get());
        const xcb_window_t oldWindow = old->window();
        const qint64 xvfb = c.session.pidOf(QStringLiteral("Xvfb"));
        QVERIFY(xvfb > 0);
        struct Stopped {
            pid_t pid;
            ~Stopped() { ::kill(pid, SIGCONT); }
        } stopped{pid_t(xvfb)};
        QCOMPARE(::kill(stopped.pid, SIGSTOP), 0);

        const platform::Rect moved(icon.x + 4, icon.y, icon.width, icon.height);
        auto coming = server->createCoverWindow(settingsFor(moved));
        coming->orderFrontRegardless();
        going->orderOut();
        QCoreApplication::processEvents();
        const auto *now = static_cast<XCoverWindow *>(coming.get());
        QVERIFY2(!x->isStalled(), "a wait on the stopped server");
        QVERIFY(now->isReading());
        QVERIFY2(old->isMapped() && old->isLeaving(), "the old cover came down before the new one was up");
        going.reset(); // its window is held until the new one is mapped

        QCOMPARE(::kill(stopped.pid, SIGCONT), 0);
        QVERIFY(VirtualSession::waitFor([&] { return now->isLaid(); }, 20000));
        XConnection::instance()->flush();
        QCOMPARE(xwininfoFrame(c.session, now->window()), std::optional<platform::Rect>(moved));
        QVERIFY(VirtualSession::waitFor([&] { return mapState(oldWindow) == QStringLiteral("gone"); }, 20000));
    }

private:
    QString mapState(xcb_window_t w)
    {
        QByteArray out;
        if (c.session.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w)}, 5000, &out) != 0)
            return QStringLiteral("gone");
        return QRegularExpression(QStringLiteral("Map State: (\\w+)")).match(QString::fromLatin1(out)).captured(1);
    }
};

QTEST_MAIN(TestCovers)
#include "tst_covers.moc"
