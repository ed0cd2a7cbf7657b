/*
 * Reads tray items through the accessibility interface into plain values, and runs helper
 * processes that announce themselves and report events as lines on standard output. Item reads go
 * from application to extras bar to children and are snapshots, so a test waiting for a change
 * must read again. Peer output is a stream consumed once: starting a peer takes its first line,
 * and later waits take the rest in order. Window geometry comes from a separate tool, which gives
 * the tests a second measurement to compare with.
 */
#pragma once

// Shared by the tray desktop tests: finding items through the accessibility
// seam, the test peer, and independent X geometry from xwininfo.

#include "VirtualSession.h"

#include "platform/Accessibility.h"
#include "platform/freedesktop/TrayElement.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace traytest {

// An empty optional means the attribute was absent or held another type. Position and size are
// read separately, so check both before building a rectangle.
struct Found {
    platform::ElementRef element;
    std::optional<QString> description, title;
    std::optional<platform::Point> position;
    std::optional<platform::Size> size;
};

inline std::optional<QString> text(platform::Accessibility &ax, const platform::ElementRef &e, const QString &attr)
{
    // The type check keeps std::get from throwing; an empty string still counts as a value.
    auto v = ax.copyAttributeValue(e, attr);
    if (!v || !std::holds_alternative<QString>(*v))
        return std::nullopt;
    return std::get<QString>(*v);
}

// The items of one application, read as the enumeration reads them.
inline QList<Found> itemsOf(platform::Accessibility &ax, qint32 pid)
{
    QList<Found> found;
    // An empty result does not tell a missing bar from a bar without children.
    auto bar = ax.copyAttributeValue(ax.createApplication(pid), platform::Attribute::ExtrasMenuBar);
    if (!bar || !std::holds_alternative<platform::ElementRef>(*bar))
        return found;
    auto children = ax.copyAttributeValue(std::get<platform::ElementRef>(*bar), platform::Attribute::Children);
    if (!children || !std::holds_alternative<platform::ElementList>(*children))
        return found;
    for (const auto &child : std::get<platform::ElementList>(*children)) {
        Found f;
        f.element = child;
        f.description = text(ax, child, platform::Attribute::Description);
        f.title = text(ax, child, platform::Attribute::Title);
        if (auto p = ax.copyAttributeValue(child, platform::Attribute::Position); p && std::holds_alternative<platform::Point>(*p))
            f.position = std::get<platform::Point>(*p);
        if (auto s = ax.copyAttributeValue(child, platform::Attribute::Size); s && std::holds_alternative<platform::Size>(*s))
            f.size = std::get<platform::Size>(*s);
        found.append(f);
    }
    return found;
}

inline const TrayElement *trayElement(const platform::ElementRef &e)
{
    // The pointer is borrowed from the element; it is null for a null reference or another element
    // type.
    return dynamic_cast<const TrayElement *>(e.get());
}

// What was listed, for a failure's message: each item's kind and what it names.
inline QString describeItems(const QList<Found> &items)
{
    QStringList parts;
    for (const Found &f : items) {
        const TrayElement *e = trayElement(f.element);
        if (!e)
            parts << QStringLiteral("?");
        else if (e->kind == TrayElement::Kind::SniItem)
            parts << QStringLiteral("item %1 (%2)")
                         .arg(e->sniKey, f.position ? QStringLiteral("placed") : QStringLiteral("no frame"));
        else
            parts << QStringLiteral("icon window 0x%1").arg(e->window, 0, 16);
    }
    return QStringLiteral("%1 listed: %2").arg(items.size()).arg(parts.join(QStringLiteral(", ")));
}

// A window's absolute geometry as xwininfo reports it, independent of our own X code.
inline std::optional<platform::Rect> xwininfoFrame(VirtualSession &session, quint32 window)
{
    QByteArray out;
    if (session.run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window) }, 5000, &out) != 0)
        return std::nullopt;
    auto number = [&](const char *label) -> std::optional<double> {
        // Takes the first signed integer after the label and colon, so "Width: 24" gives 24.
        // Matching is case sensitive, so "Width" passes over "Border width".
        const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        const auto m = re.match(QString::fromLocal8Bit(out));
        return m.hasMatch() ? std::optional<double>(m.captured(1).toDouble()) : std::nullopt;
    };
    const auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y"), w = number("Width"),
               h = number("Height");
    // Tests presence, not value: a window at x = 0 still has a frame.
    if (!x || !y || !w || !h)
        return std::nullopt;
    return platform::Rect(*x, *y, *w, *h);
}

inline QString peerPath()
{
    // Only joins the path; a missing binary shows up later as a null from start().
    return QDir(qEnvironmentVariable("LUMARCH_BINARY_DIR")).filePath(QStringLiteral("tests/desktop/peers/lumarch-test-sni-peer"));
}

// Peers started in the session, each ended by its own pid when the set goes.
class Peers {
public:
    ~Peers()
    {
        for (auto &p : m_peers) {
            if (p->state() == QProcess::NotRunning)
                continue;
            // A hung peer may ignore the polite request, so it is killed after two seconds.
            p->terminate();
            if (!p->waitForFinished(2000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    // Starts a peer and waits for its "ready" line; null when it did not come up.
    QProcess *start(const VirtualSession &session, const QStringList &arguments)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(session.processEnvironment());
        // Keeps the peer's error output out of the lines parsed here.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setProgram(peerPath());
        p->setArguments(arguments);
        p->start();
        if (!p->waitForStarted(5000))
            return nullptr;
        QProcess *raw = p.get();
        // Stored before the wait for readiness, so a peer that starts but never gets ready is
        // still ended by the destructor. The raw pointer survives growth of the vector, which
        // moves only the owners.
        m_peers.push_back(std::move(p));
        // An early exit ends the wait too, instead of using up the full 30 seconds.
        const bool ready = VirtualSession::waitFor(
            [raw] { return raw->canReadLine() || raw->state() == QProcess::NotRunning; }, 30000);
        if (!ready || !raw->readLine().startsWith("ready"))
            return nullptr;
        return raw;
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_peers;
};

// Waits for a line from the peer that starts with `prefix`.
inline QString awaitLine(QProcess *p, const QString &prefix, int timeoutMs = 3000)
{
    QString found;
    VirtualSession::waitFor(
        [&] {
            // Lines that don't match are dropped for good, so await events in the order the peer
            // prints them. Lines after the match stay buffered for the next call.
            while (p->canReadLine()) {
                const QString line = QString::fromUtf8(p->readLine()).trimmed();
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    // Empty when the time ran out.
    return found;
}

} // namespace traytest
