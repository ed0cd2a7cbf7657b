#pragma once

#include "platform/Geometry.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <array>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XReply = std::unique_ptr<T, FreeDeleter>;

// The program's own connection to the X display, shared by every X-backed
// service. Events and the replies of the running program are delivered from the
// Qt event loop (replyLater), never polled. The few reads that still wait in
// place (start-up's first batch inside a Batch, the one-shot modes) do so with
// a deadline, and a server that let one pass is not waited on again until it
// has sent something: a stuck server costs one bounded pause, not one per read.
class XConnection : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultTimeoutMs = 250;
    // A reply handed over later blocks nothing while it is awaited: it is given
    // up only when the server has surely stopped, not merely slowed down.
    static constexpr int laterTimeoutMs = 10000;
    // How long a stalled server is given to answer the question that ends the stall before it is asked again.
    static constexpr int stallProbeMs = 10000;

    // The display named by DISPLAY, opened on first use; null when it cannot be reached.
    static XConnection *instance();
    // A connection of its own to `display` (DISPLAY when empty), for a tool that
    // watches another display than the program's; null when it cannot be reached.
    static std::unique_ptr<XConnection> open(const QByteArray &display);
    ~XConnection() override;

    // Ends the program with one line on standard error, once, whichever thread
    // notices first: this connection, or the toolkit's own one to the same display.
    [[noreturn]] static void quitOnLostDisplay();
    // Lets the toolkit's own report of a broken X connection end the program
    // through quitOnLostDisplay(), so the user reads one line whoever notices;
    // and a write to a server that has gone fail instead of raising SIGPIPE.
    static void installLostDisplayFilter();

    xcb_connection_t *xcb() const { return m_connection; }
    xcb_screen_t *screen() const { return m_screen; }
    int screenNumber() const { return m_screenNumber; }
    xcb_window_t root() const { return m_screen->root; }

    // Interned once and cached; XCB_ATOM_NONE when the server does not answer.
    // The names the program uses are interned together when the connection
    // opens (knownAtoms), so asking for one of them never waits.
    xcb_atom_t atom(const QByteArray &name);
    // Interns these names with one wait for all of them.
    void internAtoms(const QList<QByteArray> &names);
    static const QList<QByteArray> &knownAtoms();

    // While one lives, every wait on this connection draws on one budget: the
    // first batch of reads at start-up waits at most `ms` for the server in
    // all, however many reads make it up (the time spent on other work in
    // between, such as the bus's own first batch, is not counted). Nested, the
    // outer batch holds.
    class Batch {
    public:
        Batch(XConnection *x, int ms);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        XConnection *m_x;
    };
    // The server missed a deadline and has sent nothing since: waits give up at
    // once, and a mirror holds its reads until resumed().
    bool isStalled() const { return m_stalled; }
    // A Batch lives: start-up's first batch, whose reads may wait in place.
    bool inBatch() const { return m_batchLeftMs.has_value(); }
    // The name of an atom as far as it is known now, without waiting: the
    // program's own names are known from start-up, and another atom's is asked
    // for the first time it is wanted and known once the server has answered
    // (empty until then).
    QByteArray atomName(xcb_atom_t atom);
    // An extension's opcodes without waiting for them: xcb asks for them with
    // the extension's first request and waits for the answer with no deadline.
    // `done` gets the extension's data from the event loop (null when the
    // server lacks it; absent when it did not answer, and then asked again by
    // the next call); from then on extension() has it.
    using ExtensionData = std::optional<const xcb_query_extension_reply_t *>;
    void extensionLater(xcb_extension_t *extension, QObject *context, std::function<void(ExtensionData)> done);
    // The extension's data when extensionLater() has had its answer, else null:
    // a request of the extension is sent only once this is present.
    const xcb_query_extension_reply_t *extension(xcb_extension_t *extension) const
    {
        return m_extensions.value(extension, nullptr);
    }
    // The window that owns the named selection; absent when none does.
    std::optional<xcb_window_t> selectionOwner(const QByteArray &selection);
    // Whether the named selection has an owner, handed to `done` from the event
    // loop without waiting; absent when the server did not answer.
    void selectionOwnedLater(
        const QByteArray &selection, QObject *context, std::function<void(std::optional<bool>)> done);

    // The reply to a request, or null on an X error (a window that vanished,
    // say) or when none came within the deadline.
    template <typename T> XReply<T> reply(unsigned int sequence, int timeoutMs = defaultTimeoutMs)
    {
        return XReply<T>(static_cast<T *>(waitForReply(sequence, timeoutMs)));
    }

    // Hands the reply to `sequence` to `done` from the event loop, without
    // waiting for it: null on an X error, or when none came within timeoutMs
    // (a mirror whose read went unanswered asks again once resumed()).
    // `context` going away drops the call.
    void replyLater(unsigned int sequence, QObject *context, std::function<void(XReply<void>)> done,
        int timeoutMs = laterTimeoutMs);
    // Start-up's first batch: waits in place, within timeoutMs and the Batch's
    // deadline, until the replies asked for with replyLater (and those their
    // handlers ask for) are in, and delivers them now. What is still out then
    // comes through the event loop.
    void awaitReplies(int timeoutMs = defaultTimeoutMs);
    template <typename T>
    void replyLater(
        unsigned int sequence, QObject *context, std::function<void(XReply<T>)> done, int timeoutMs = laterTimeoutMs)
    {
        replyLater(
            sequence, context,
            [done = std::move(done)](XReply<void> r) { done(XReply<T>(static_cast<T *>(r.release()))); }, timeoutMs);
    }

    struct Property {
        xcb_atom_t type = XCB_ATOM_NONE;
        int format = 0; // 8, 16 or 32
        QByteArray data;
        int count() const { return format ? int(data.size() / (format / 8)) : 0; }
        const quint32 *values32() const { return reinterpret_cast<const quint32 *>(data.constData()); }
        // The 32-bit values (cardinals, atoms, windows); empty for another format.
        QList<quint32> values() const;
        std::optional<quint32> first() const;
    };
    // WM_CLASS is "instance\0class\0".
    struct WmClass {
        QByteArray instance;
        QByteArray className;
        // The class names the program; an instance alone stands for it.
        const QByteArray &program() const { return className.isEmpty() ? instance : className; }
        bool operator==(const WmClass &) const = default;
    };
    static Property decodeProperty(const xcb_get_property_reply_t *reply);
    // An 8-bit property as text: UTF8_STRING or COMPOUND_TEXT as UTF-8, STRING
    // as Latin-1, up to its first NUL; absent when empty.
    static std::optional<QString> text(const Property &p);
    // Absent unless the property is 8-bit text.
    static std::optional<WmClass> wmClass(const Property &p);
    std::optional<WmClass> wmClass(xcb_window_t window);
    // Absent when the window has no such property or the read failed.
    std::optional<Property> property(
        xcb_window_t window, xcb_atom_t property, xcb_atom_t type = XCB_ATOM_ANY, quint32 maxLongs = 1u << 20);
    // A UTF8_STRING, STRING or COMPOUND_TEXT property as text; absent when missing or empty.
    std::optional<QString> textProperty(xcb_window_t window, xcb_atom_t property);
    // The window's rectangle in root coordinates; absent when it has gone.
    std::optional<platform::Rect> rootFrame(xcb_window_t window);
    std::optional<quint32> cardinalProperty(xcb_window_t window, xcb_atom_t property);
    QList<xcb_window_t> windowListProperty(xcb_window_t window, xcb_atom_t property);

    // One property of many windows, as a batched read asks for it.
    struct PropertyRead {
        xcb_atom_t property = XCB_ATOM_NONE;
        xcb_atom_t type = XCB_ATOM_ANY;
        quint32 maxLongs = 1;
    };
    // A window's answers to a batched read, one per PropertyRead in order:
    // absent where the read failed (the window has gone); a property the window
    // lacks reads as type XCB_ATOM_NONE, format 0.
    using PropertyReplies = std::vector<std::optional<Property>>;
    // The requests of one window's reads, sent now; takeProperties() waits for them.
    using PendingProperties = std::vector<unsigned int>;
    PendingProperties askProperties(xcb_window_t window, const std::vector<PropertyRead> &reads);
    PropertyReplies takeProperties(const PendingProperties &pending);
    // The same handed to `done` from the event loop once every reply is in, without waiting.
    void takePropertiesLater(
        const PendingProperties &pending, QObject *context, std::function<void(PropertyReplies)> done);
    // properties() without waiting: batchSize windows' requests in flight at a
    // time, the next batch sent when the last one is in; `done` gets them all.
    void propertiesLater(const QList<xcb_window_t> &windows, const std::vector<PropertyRead> &reads, QObject *context,
        std::function<void(std::vector<PropertyReplies>)> done);
    // A window's rectangle in root coordinates, handed to `done` from the event loop.
    void rootFrameLater(xcb_window_t window, QObject *context, std::function<void(std::optional<platform::Rect>)> done);
    // The same properties of many windows, asked for batchSize windows at a
    // time: one wait per batch, and a bounded number of requests in flight, so
    // that hundreds of clients do not pile thousands of requests and replies
    // into libxcb at once. One entry per window, in order.
    std::vector<PropertyReplies> properties(const QList<xcb_window_t> &windows, const std::vector<PropertyRead> &reads);

    // The window tree below `root`, level by level down to maxDepth levels: each
    // level's children and `reads` are asked for together, so a level costs one
    // round trip. A window whose children could not be read has none.
    struct TreeNode {
        QList<xcb_window_t> children; // bottom to top
        PropertyReplies properties;
    };
    struct Tree {
        QHash<xcb_window_t, TreeNode> nodes;
        QList<xcb_window_t> order; // every window reached, the root first, level by level
        // The window has the property of reads[read], of whatever type.
        bool carries(xcb_window_t window, size_t read) const;
        QList<xcb_window_t> children(xcb_window_t window) const { return nodes.value(window).children; }
        // Every window's children and properties were answered (none had gone, none timed out).
        bool complete = true;
    };
    Tree walkTree(xcb_window_t root, int maxDepth, const std::vector<PropertyRead> &reads = {});
    // The same below each of `tops`, which are its first level.
    Tree walkTrees(const QList<xcb_window_t> &tops, int maxDepth, const std::vector<PropertyRead> &reads = {});
    // walkTrees() without waiting: `done` gets the tree from the event loop.
    void walkTreesLater(const QList<xcb_window_t> &tops, int maxDepth, const std::vector<PropertyRead> &reads,
        QObject *context, std::function<void(Tree)> done);

    // How many events have come in from the server so far, delivered or still
    // queued: an unchanged count means nothing this program listens for has
    // happened since, as far as the event loop has read.
    quint64 eventsReceived();
    // The events received but not delivered to every listener yet (the one
    // being delivered, then the queued ones), oldest first, each with its place
    // in the count of eventsReceived() (the first event is 1). A listener that
    // keeps a cache looks ahead at them before it answers from the cache.
    template <typename F> void forEachQueuedEvent(F &&f) const
    {
        if (m_delivering)
            f(m_delivered, m_delivering);
        quint64 index = m_delivered;
        for (const xcb_generic_event_t *ev : m_pending)
            f(++index, ev);
    }
    // The place of the event being delivered now (the last one delivered, between events).
    quint64 deliveredEvents() const { return m_delivered; }

    // Adds to the events this program selects on `window`, keeping the ones
    // selected before through this connection: a window made here with events
    // selected tells them through selectedAtCreation(). No reply is awaited.
    // `again`: send the request even when the events are selected already, for a
    // window id that may have come back on a new window.
    void selectInput(xcb_window_t window, quint32 eventMask, bool again = false);
    // The same for many windows.
    void selectInput(const QList<xcb_window_t> &windows, quint32 eventMask, bool again = false);
    void selectedAtCreation(xcb_window_t window, quint32 eventMask) { m_selected[window] |= eventMask; }
    // How many windows' requests a batched read keeps in flight at once.
    static constexpr qsizetype batchSize = 64;
    // A 32-bit client message about `window`, sent to `destination`: the root
    // (with the substructure masks a window manager listens on) for the EWMH
    // and ICCCM requests, or the window itself for WM_PROTOCOLS.
    void sendClientMessage(
        xcb_window_t destination, xcb_window_t window, xcb_atom_t type, std::array<quint32, 5> data, quint32 eventMask);
    void sendToWindowManager(xcb_window_t window, xcb_atom_t type, std::array<quint32, 5> data);
    void flush();
    // Flushes once the handler that asks has returned to the event loop: never
    // blocks in place on a server that has stopped reading.
    void flushSoon();

Q_SIGNALS:
    // Every event from the server, in order. Listeners look at the type and window they care about.
    void eventReceived(const xcb_generic_event_t *event);
    // The server has sent something again after a stall.
    void resumed();

private:
    XConnection(xcb_connection_t *connection, int screenNumber);
    void *waitForReply(unsigned int sequence, int timeoutMs);
    // Takes in what the socket holds without blocking: events queued for the
    // loop, replies for those awaiting them; true when the server sent anything.
    bool readSocket();
    void noteStalled();
    void askAfterStall();
    void heard();
    struct PropertiesLater;
    struct TreeWalk;
    void walkLevel(const std::shared_ptr<TreeWalk> &walk);
    void askPropertyBatch(const std::shared_ptr<PropertiesLater> &s);
    void dispatchEvents();
    void checkConnection();
    void deliverReplies();
    void scheduleReplies();

    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    int m_screenNumber = 0;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QByteArray> m_atomNames;
    QSet<xcb_atom_t> m_atomNamesAsked;
    QHash<xcb_extension_t *, const xcb_query_extension_reply_t *> m_extensions;
    QHash<xcb_window_t, quint32> m_selected;
    std::deque<xcb_generic_event_t *> m_pending;
    bool m_dispatching = false;
    struct LaterReply {
        unsigned int sequence;
        QPointer<QObject> context;
        std::function<void(XReply<void>)> done;
        QDeadlineTimer deadline;
    };
    std::deque<LaterReply> m_later;
    bool m_repliesScheduled = false;
    std::optional<qint64> m_batchLeftMs; // while a Batch lives
    // Takes the time of one wait off the batch's budget.
    class BatchSpend {
    public:
        explicit BatchSpend(XConnection *x);
        ~BatchSpend();

    private:
        XConnection *m_x;
        QElapsedTimer m_clock;
    };
    bool m_stalled = false;
    bool m_atomsInterned = false;
    bool m_flushScheduled = false;
    quint64 m_eventsReceived = 0;
    // Every event received is delivered in order, so the ones not delivered yet
    // are exactly m_pending, numbered from m_delivered + 1.
    quint64 m_delivered = 0;
    const xcb_generic_event_t *m_delivering = nullptr;
};
