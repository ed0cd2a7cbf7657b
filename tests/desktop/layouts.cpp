// Frames and covers on the panel layouts people have, one layout per run:
//
//   desktop_layout ROW [QtTest options]     the checks on that layout, in a session of its own
//   desktop_layout --check-rows ROW...      fails unless ROW... are exactly the table's rows
//
// ctest runs each row as a test of its own (desktop.layout_ROW), so the
// sessions run side by side.

#include "LayoutChecks.h"

#include <QApplication>

using namespace traytest;

namespace {

enum class Edge { Top, Bottom, Left };

struct Peer {
    QString name;
    QRgb colour;
    QStringList more;
};

struct LayoutRow {
    const char *name;
    QString panels;
    QString layout; // of scripts/session.d/layouts, or empty for the default (one panel at the top)
    QStringList apps; // XEmbed applications, each expected with a frame
    QList<Peer> peers; // StatusNotifierItems with a one-colour icon, each expected with a frame
    QList<Edge> docks; // where the layout puts each dock window, top to bottom and left to right
    // A Passive item among the Active ones: the panel shows no button for it,
    // so its buttons are matched without it; once it turns Active it gets its
    // own frame and the others keep theirs.
    bool passive = false;
};

const Peer red{QStringLiteral("Red"), qRgb(230, 20, 20), {}};
const Peer blue{QStringLiteral("Blue"), qRgb(20, 40, 230), {}};
const QStringList yad{QStringLiteral("yad")};

const QList<LayoutRow> &rows()
{
    static const QList<LayoutRow> table{
        // xfce4-panel at the foot of the screen: an XEmbed icon and a StatusNotifierItem.
        {"xfce_bottom", QStringLiteral("xfce4"), QStringLiteral("bottom"), yad, {red}, {Edge::Bottom}},
        // A vertical xfce4-panel down the left edge: runs along the bar, the row rule along x.
        {"xfce_left", QStringLiteral("xfce4"), QStringLiteral("left"), yad, {red}, {Edge::Left}},
        {"xfce_passive", QStringLiteral("xfce4"), QString(), {}, {red, blue}, {Edge::Top}, true},
        // xfce4-panel at GDK_SCALE=2: the panel's tree gives logical extents, the frames come out in device pixels.
        {"xfce_scale2", QStringLiteral("xfce4"), QStringLiteral("scale2"), yad, {red, blue}, {Edge::Top}},
        // xfce4-panel with two panels: the top one without a tray, the bottom one with it. The items' bar is the
        // bottom panel.
        {"xfce_two", QStringLiteral("xfce4"), QStringLiteral("two-panels"), yad, {red}, {Edge::Top, Edge::Bottom}},
        // lxqt-panel at the foot of the screen: two copies of one application (the same Id), told apart by their
        // texts.
        {"lxqt_bottom", QStringLiteral("lxqt"), QStringLiteral("bottom"), {},
            {{QStringLiteral("Red"), qRgb(230, 20, 20), {QStringLiteral("--id"), QStringLiteral("lumarch-twin")}},
                {QStringLiteral("Blue"), qRgb(20, 40, 230), {QStringLiteral("--id"), QStringLiteral("lumarch-twin")}}},
            {Edge::Bottom}},
        // lxqt-panel at QT_SCALE_FACTOR=2: the panel's tree gives logical extents, the frames come out in device
        // pixels.
        {"lxqt_scale2", QStringLiteral("lxqt"), QStringLiteral("scale2"), {}, {red, blue}, {Edge::Top}},
        // tint2 at the foot of the screen: an XEmbed icon.
        {"tint2_bottom", QStringLiteral("tint2"), QStringLiteral("bottom"), yad, {}, {Edge::Bottom}},
        // tint2 down the left edge: the row rule runs across the bar's thickness, along x.
        {"tint2_left", QStringLiteral("tint2"), QStringLiteral("left"), yad, {}, {Edge::Left}},
        // Two panels of two programs: lxqt-panel at the top with the StatusNotifierItems, tint2 at the foot with
        // the XEmbed tray. A cover each, none from one bar to the other.
        {"split", QStringLiteral("tint2+lxqt"), QStringLiteral("split"), yad, {red}, {Edge::Top, Edge::Bottom}},
    };
    return table;
}

const char *edgeName(Edge e)
{
    switch (e) {
    case Edge::Top:
        return "top";
    case Edge::Bottom:
        return "bottom";
    case Edge::Left:
        return "left";
    }
    return "?";
}

} // namespace

class TestLayout : public QObject {
    Q_OBJECT

public:
    explicit TestLayout(const LayoutRow &row)
        : m_row(row)
    { }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(c.startLayout(m_row.panels, m_row.layout, m_row.apps));
        for (const QString &app : m_row.apps)
            c.expected.append({c.pid(app), 0, app});
        if (m_row.passive) {
            m_passive = c.peers.start(c.session,
                {QStringLiteral("--id"), QStringLiteral("lumarch-idle"), QStringLiteral("--title"),
                    QStringLiteral("Idle"), QStringLiteral("--status"), QStringLiteral("Passive"),
                    QStringLiteral("--colour"), QStringLiteral("14e614")});
            QVERIFY(m_passive);
        }
        for (const Peer &p : m_row.peers)
            QVERIFY(c.addPeer(p.name, p.colour, p.more));
    }

    // The layout itself: its docks stand where it puts them, so the checks below are about bars there.
    void docksAtTheirEdges()
    {
        QList<platform::Rect> docks = c.docks();
        QCOMPARE(docks.size(), m_row.docks.size());
        std::sort(docks.begin(), docks.end(),
            [](const platform::Rect &a, const platform::Rect &b) { return std::pair(a.y, a.x) < std::pair(b.y, b.x); });
        const double screenHeight = XConnection::instance()->screen()->height_in_pixels;
        for (int i = 0; i < docks.size(); ++i) {
            const platform::Rect &d = docks[i];
            const QString shown = QStringLiteral("dock %1,%2 %3x%4 is not at the %5 edge")
                                      .arg(d.x)
                                      .arg(d.y)
                                      .arg(d.width)
                                      .arg(d.height)
                                      .arg(QLatin1String(edgeName(m_row.docks[i])));
            switch (m_row.docks[i]) {
            case Edge::Top:
                QVERIFY2(d.y == 0 && d.width > d.height, qPrintable(shown));
                break;
            case Edge::Bottom:
                QVERIFY2(d.maxY() == screenHeight && d.width > d.height, qPrintable(shown));
                break;
            case Edge::Left:
                QVERIFY2(d.x == 0 && d.height > d.width, qPrintable(shown));
                break;
            }
        }
    }

    void framesAndCovers()
    {
        c.framesAndCovers();
        if (QTest::currentTestFailed() || !m_passive)
            return;
        // The Passive item has no button, so no frame; it is still an item.
        const auto items = itemsOf(*c.ax, qint32(m_passive->processId()));
        QCOMPARE(items.size(), 1);
        QVERIFY(!items.first().position);
        // Turned Active, it gets its own frame and the others keep theirs.
        m_passive->write("status Active\n");
        c.expected.append({qint32(m_passive->processId()), qRgb(20, 230, 20), QStringLiteral("Idle")});
        c.framesAndCovers();
    }

private:
    const LayoutRow &m_row;
    LayoutChecks c;
    QProcess *m_passive = nullptr;
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    QStringList names;
    for (const LayoutRow &r : rows())
        names.append(QString::fromLatin1(r.name));
    if (args.value(1) == QLatin1String("--check-rows")) {
        QStringList listed = args.mid(2), table = names;
        listed.sort();
        table.sort();
        if (listed == table)
            return 0;
        std::fprintf(stderr, "the table has the rows %s, ctest runs %s\n", qPrintable(table.join(QLatin1Char(' '))),
            qPrintable(listed.join(QLatin1Char(' '))));
        return 1;
    }
    const auto row = std::find_if(
        rows().cbegin(), rows().cend(), [&](const LayoutRow &r) { return args.value(1) == QLatin1String(r.name); });
    if (row == rows().cend()) {
        std::fprintf(
            stderr, "usage: %s ROW [QtTest options]\nrows: %s\n", argv[0], qPrintable(names.join(QLatin1Char(' '))));
        return 2;
    }
    args.removeAt(1);
    TestLayout test(*row);
    return QTest::qExec(&test, args);
}

#include "layouts.moc"
