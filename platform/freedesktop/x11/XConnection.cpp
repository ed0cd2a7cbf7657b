#include "XConnection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

XConnection *XConnection::instance()
{
    static XConnection *shared = []() -> XConnection * {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return nullptr;
        return open(QByteArray()).release();
    }();
    return shared;
}

std::unique_ptr<XConnection> XConnection::open(const QByteArray &display)
{
    int screen = 0;
    xcb_connection_t *c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    return std::unique_ptr<XConnection>(new XConnection(c, screen));
}

XConnection::XConnection(xcb_connection_t *connection, int screenNumber)
    : m_connection(connection)
    , m_screenNumber(screenNumber)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    m_screen = it.data;

    if (QCoreApplication::instance()) {
        auto *notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &XConnection::dispatchEvents);
        // xcb may have read events into its queue while waiting for a reply; the
        // socket is then quiet, so look once more before the loop sleeps.
        if (auto *dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &XConnection::dispatchEvents);
    }
}

XConnection::~XConnection()
{
    for (auto *ev : m_pending)
        std::free(ev);
    xcb_disconnect(m_connection);
}

void XConnection::quitOnLostDisplay()
{
    static std::atomic_flag reported = ATOMIC_FLAG_INIT;
    if (!reported.test_and_set()) {
        std::fputs("lumarch: lost the connection to the X display; quitting\n", stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    // Another thread is reporting it and ends the process.
    for (;;)
        ::pause();
}

namespace {
QtMessageHandler previousHandler = nullptr;

void lostDisplayFilter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt's xcb event reader says this, then exits, when the X server goes away.
    if (message.startsWith(QLatin1String("The X11 connection broke")))
        XConnection::quitOnLostDisplay();
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

void XConnection::installLostDisplayFilter()
{
    previousHandler = qInstallMessageHandler(lostDisplayFilter);
    // libxcb writes to the server's socket without MSG_NOSIGNAL: a request sent
    // after the server has gone would end the program by SIGPIPE, with no word.
    // Ignored, the write fails, the connection is marked broken, and whichever
    // connection notices first tells the user.
    std::signal(SIGPIPE, SIG_IGN);
}

void XConnection::checkConnection()
{
    if (xcb_connection_has_error(m_connection))
        quitOnLostDisplay();
}

void *XConnection::waitForReply(unsigned int sequence, int timeoutMs)
{
    xcb_flush(m_connection);
    const bool byBatch = m_batchLeftMs && *m_batchLeftMs < timeoutMs;
    QDeadlineTimer deadline(byBatch ? *m_batchLeftMs : timeoutMs);
    const BatchSpend spend(this);
    // A server that let a deadline pass and has said nothing since is not
    // waited on: only what it has sent already is taken.
    if (m_stalled && !readSocket())
        deadline = QDeadlineTimer(0);
    for (;;) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (xcb_poll_for_reply(m_connection, sequence, &reply, &error)) {
            heard();
            if (error) {
                std::free(error);
                std::free(reply);
                return nullptr;
            }
            return reply;
        }
        checkConnection();
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0) {
            xcb_discard_reply(m_connection, sequence);
            // A batch whose time is spent says nothing of the server.
            if (!byBatch)
                noteStalled();
            return nullptr;
        }
        pollfd pfd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&pfd, 1, int(remaining));
        readSocket();
    }
}

bool XConnection::readSocket()
{
    pollfd pfd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    const bool spoke = ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
    // Reading the socket also queues any events that came first; they are
    // kept in order and delivered from the event loop.
    while (xcb_generic_event_t *ev = xcb_poll_for_event(m_connection)) {
        m_pending.push_back(ev);
        ++m_eventsReceived;
    }
    if (!m_pending.empty())
        QTimer::singleShot(0, this, &XConnection::dispatchEvents);
    // This read may have taken in replies that others wait for from the loop.
    scheduleReplies();
    if (spoke)
        heard();
    return spoke;
}

void XConnection::noteStalled()
{
    if (m_stalled)
        return;
    m_stalled = true;
    askAfterStall();
}

void XConnection::askAfterStall()
{
    // Whatever the server sends next ends the stall; this asks it for something
    // to send, and asks again should it stay silent for long.
    replyLater(
        xcb_get_input_focus(m_connection).sequence, this,
        [this](XReply<void> r) {
            if (r)
                heard();
            else if (m_stalled)
                askAfterStall();
        },
        stallProbeMs);
}

void XConnection::heard()
{
    if (!m_stalled)
        return;
    m_stalled = false;
    // Told from the event loop: this may run inside a wait of a caller's.
    QMetaObject::invokeMethod(this, &XConnection::resumed, Qt::QueuedConnection);
}

XConnection::Batch::Batch(XConnection *x, int ms)
    : m_x(x && !x->m_batchLeftMs ? x : nullptr)
{
    // Nested, the outer batch holds.
    if (m_x)
        m_x->m_batchLeftMs = ms;
}

XConnection::Batch::~Batch()
{
    if (m_x)
        m_x->m_batchLeftMs.reset();
}

XConnection::BatchSpend::BatchSpend(XConnection *x)
    : m_x(x)
{
    m_clock.start();
}

XConnection::BatchSpend::~BatchSpend()
{
    if (m_x->m_batchLeftMs)
        m_x->m_batchLeftMs = std::max<qint64>(0, *m_x->m_batchLeftMs - m_clock.elapsed());
}

quint64 XConnection::eventsReceived()
{
    // Only what xcb has already read: reading the socket here would cost a system
    // call per read of every application. What is still in the socket comes in on
    // the next pass of the event loop, which bumps the count before any later read.
    bool queued = false;
    while (xcb_generic_event_t *ev = xcb_poll_for_queued_event(m_connection)) {
        m_pending.push_back(ev);
        ++m_eventsReceived;
        queued = true;
    }
    if (queued)
        QTimer::singleShot(0, this, &XConnection::dispatchEvents);
    return m_eventsReceived;
}

void XConnection::dispatchEvents()
{
    if (m_dispatching)
        return;
    // Events that xcb read before a stall say nothing of the server now: only
    // what is in the socket does.
    if (m_stalled) {
        pollfd pfd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN))
            heard();
    }
    m_dispatching = true;
    for (;;) {
        xcb_generic_event_t *ev = nullptr;
        if (!m_pending.empty()) {
            ev = m_pending.front();
            m_pending.pop_front();
        } else {
            ev = xcb_poll_for_event(m_connection);
            if (ev)
                ++m_eventsReceived;
        }
        if (!ev)
            break;
        ++m_delivered;
        // Errors of requests nobody awaits (a window gone before we read it) are absent data.
        if (ev->response_type != 0) {
            // The server reuses window ids; a new window under an old id starts
            // with no events selected by us.
            if ((ev->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
                m_selected.remove(reinterpret_cast<xcb_destroy_notify_event_t *>(ev)->window);
            m_delivering = ev;
            Q_EMIT eventReceived(ev);
            m_delivering = nullptr;
        }
        std::free(ev);
    }
    m_dispatching = false;
    checkConnection();
    if (!m_later.empty())
        deliverReplies();
}

void XConnection::replyLater(
    unsigned int sequence, QObject *context, std::function<void(XReply<void>)> done, int timeoutMs)
{
    m_later.push_back({sequence, context, std::move(done), QDeadlineTimer(timeoutMs)});
    flushSoon();
    // The deadline is looked at even when the server sends nothing at all.
    QTimer::singleShot(timeoutMs + 1, this, &XConnection::deliverReplies);
}

void XConnection::awaitReplies(int timeoutMs)
{
    const bool byBatch = m_batchLeftMs && *m_batchLeftMs < timeoutMs;
    const QDeadlineTimer deadline(byBatch ? *m_batchLeftMs : timeoutMs);
    const BatchSpend spend(this);
    if (m_stalled && !readSocket())
        return;
    for (;;) {
        // Handlers run here may ask for more: their replies are awaited too,
        // and their requests sent now.
        deliverReplies();
        if (m_later.empty())
            return;
        xcb_flush(m_connection);
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0) {
            if (!byBatch)
                noteStalled();
            return; // the rest come through the event loop
        }
        pollfd pfd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&pfd, 1, int(remaining));
        readSocket();
    }
}

void XConnection::scheduleReplies()
{
    if (m_later.empty() || m_repliesScheduled)
        return;
    m_repliesScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_repliesScheduled = false;
        deliverReplies();
    });
}

void XConnection::deliverReplies()
{
    // A reply past its deadline may be in the socket still: taken in before it is given up.
    if (std::any_of(m_later.cbegin(), m_later.cend(), [](const LaterReply &l) { return l.deadline.hasExpired(); }))
        readSocket();
    // Taken out first: a handler may ask for more, or wait for a reply of its own.
    std::vector<std::pair<LaterReply, XReply<void>>> ready;
    for (auto it = m_later.begin(); it != m_later.end();) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (xcb_poll_for_reply(m_connection, it->sequence, &reply, &error)) {
            heard();
            std::free(error);
            XReply<void> r(error ? nullptr : reply);
            if (error)
                std::free(reply);
            ready.emplace_back(std::move(*it), std::move(r));
            it = m_later.erase(it);
        } else if (it->deadline.hasExpired()) {
            xcb_discard_reply(m_connection, it->sequence);
            ready.emplace_back(std::move(*it), nullptr);
            it = m_later.erase(it);
            noteStalled();
        } else {
            ++it;
        }
    }
    for (auto &[later, reply] : ready) {
        if (later.context)
            later.done(std::move(reply));
    }
    checkConnection();
}

const QList<QByteArray> &XConnection::knownAtoms()
{
    static const QList<QByteArray> names{"MANAGER", "WM_CHANGE_STATE", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "WM_STATE",
        "_LUMARCH_WINDOW_LEVEL", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
        "_NET_SUPPORTING_WM_CHECK", "_NET_WM_DESKTOP", "_NET_WM_ICON", "_NET_WM_NAME", "_NET_WM_PID", "_NET_WM_STATE",
        "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_PAGER",
        "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_STICKY", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_COMBO",
        "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DND",
        "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
        "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WORKAREA", "_XEMBED_AT_SPI_PATH", "_XEMBED_INFO"};
    return names;
}

void XConnection::internAtoms(const QList<QByteArray> &names)
{
    std::vector<std::pair<QByteArray, unsigned int>> asked;
    for (const QByteArray &name : names) {
        if (!m_atoms.contains(name))
            asked.emplace_back(name, xcb_intern_atom(m_connection, 0, name.size(), name.constData()).sequence);
    }
    for (const auto &[name, sequence] : asked) {
        if (auto r = reply<xcb_intern_atom_reply_t>(sequence); r && r->atom != XCB_ATOM_NONE) {
            m_atoms.insert(name, r->atom);
            m_atomNames.insert(r->atom, name);
        }
    }
}

xcb_atom_t XConnection::atom(const QByteArray &name)
{
    if (!m_atomsInterned) {
        // The first ask, at start-up: every name the program uses, with one wait.
        m_atomsInterned = true;
        const QByteArray screen = QByteArray::number(m_screenNumber);
        internAtoms(knownAtoms() + QList<QByteArray>{"_NET_SYSTEM_TRAY_S" + screen, "_NET_WM_CM_S" + screen});
    }
    if (auto it = m_atoms.constFind(name); it != m_atoms.constEnd())
        return *it;
    auto r = reply<xcb_intern_atom_reply_t>(xcb_intern_atom(m_connection, 0, name.size(), name.constData()).sequence);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (a != XCB_ATOM_NONE)
        m_atoms.insert(name, a);
    return a;
}

QByteArray XConnection::atomName(xcb_atom_t atom)
{
    // An atom keeps its name for as long as the server runs.
    if (auto it = m_atomNames.constFind(atom); it != m_atomNames.constEnd())
        return *it;
    if (atom == XCB_ATOM_NONE || m_atomNamesAsked.contains(atom))
        return {};
    m_atomNamesAsked.insert(atom);
    replyLater<xcb_get_atom_name_reply_t>(
        xcb_get_atom_name(m_connection, atom).sequence, this, [this, atom](XReply<xcb_get_atom_name_reply_t> r) {
            m_atomNamesAsked.remove(atom); // unanswered: asked again when next wanted
            if (r)
                m_atomNames.insert(
                    atom, QByteArray(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get())));
        });
    return {};
}

void XConnection::extensionLater(xcb_extension_t *extension, QObject *context, std::function<void(ExtensionData)> done)
{
    if (const auto known = m_extensions.constFind(extension); known != m_extensions.cend()) {
        QTimer::singleShot(0, context, [data = *known, done = std::move(done)] { done(data); });
        return;
    }
    // xcb keeps the answer to this for the connection's life; a request sent
    // after it is answered after it, so once that request's reply is in, the
    // extension's data is too and xcb_get_extension_data() does not wait.
    xcb_prefetch_extension_data(m_connection, extension);
    replyLater<xcb_get_input_focus_reply_t>(xcb_get_input_focus(m_connection).sequence, context,
        [this, extension, done = std::move(done)](XReply<xcb_get_input_focus_reply_t> r) {
            if (!r) {
                done(std::nullopt);
                return;
            }
            const xcb_query_extension_reply_t *data = xcb_get_extension_data(m_connection, extension);
            if (data && !data->present)
                data = nullptr;
            m_extensions.insert(extension, data);
            done(data);
        });
}

// A property reply as it stands: a missing property, or one of a format X does
// not have, reads as format 0 and no data.
XConnection::Property XConnection::decodeProperty(const xcb_get_property_reply_t *r)
{
    Property p;
    p.type = r->type;
    if (r->type == XCB_ATOM_NONE || (r->format != 8 && r->format != 16 && r->format != 32))
        return p;
    p.format = r->format;
    const int length = xcb_get_property_value_length(r);
    p.data = QByteArray(static_cast<const char *>(xcb_get_property_value(r)), length);
    return p;
}

QList<quint32> XConnection::Property::values() const
{
    if (format != 32)
        return {};
    return QList<quint32>(values32(), values32() + count());
}

std::optional<quint32> XConnection::Property::first() const
{
    if (format != 32 || count() < 1)
        return std::nullopt;
    return values32()[0];
}

std::optional<XConnection::WmClass> XConnection::wmClass(const Property &p)
{
    if (p.format != 8)
        return std::nullopt;
    const QList<QByteArray> parts = p.data.split('\0');
    return WmClass{parts.value(0), parts.value(1)};
}

std::optional<XConnection::WmClass> XConnection::wmClass(xcb_window_t window)
{
    const auto p = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    return p ? wmClass(*p) : std::nullopt;
}

std::optional<xcb_window_t> XConnection::selectionOwner(const QByteArray &selection)
{
    auto owner
        = reply<xcb_get_selection_owner_reply_t>(xcb_get_selection_owner(m_connection, atom(selection)).sequence);
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    return owner->owner;
}

void XConnection::selectionOwnedLater(
    const QByteArray &selection, QObject *context, std::function<void(std::optional<bool>)> done)
{
    replyLater<xcb_get_selection_owner_reply_t>(xcb_get_selection_owner(m_connection, atom(selection)).sequence,
        context, [done = std::move(done)](XReply<xcb_get_selection_owner_reply_t> owner) {
            done(owner ? std::optional<bool>(owner->owner != XCB_WINDOW_NONE) : std::nullopt);
        });
}

std::optional<XConnection::Property> XConnection::property(
    xcb_window_t window, xcb_atom_t prop, xcb_atom_t type, quint32 maxLongs)
{
    if (prop == XCB_ATOM_NONE)
        return std::nullopt;
    auto r
        = reply<xcb_get_property_reply_t>(xcb_get_property(m_connection, 0, window, prop, type, 0, maxLongs).sequence);
    if (!r)
        return std::nullopt;
    Property p = decodeProperty(r.get());
    if (p.format == 0)
        return std::nullopt;
    return p;
}

XConnection::PendingProperties XConnection::askProperties(xcb_window_t window, const std::vector<PropertyRead> &reads)
{
    PendingProperties pending;
    pending.reserve(reads.size());
    for (const PropertyRead &r : reads)
        pending.push_back(xcb_get_property(m_connection, 0, window, r.property, r.type, 0, r.maxLongs).sequence);
    return pending;
}

XConnection::PropertyReplies XConnection::takeProperties(const PendingProperties &pending)
{
    PropertyReplies replies;
    replies.reserve(pending.size());
    for (unsigned int sequence : pending) {
        if (auto r = reply<xcb_get_property_reply_t>(sequence))
            replies.push_back(decodeProperty(r.get()));
        else
            replies.push_back(std::nullopt);
    }
    return replies;
}

void XConnection::takePropertiesLater(
    const PendingProperties &pending, QObject *context, std::function<void(PropertyReplies)> done)
{
    struct Gathered {
        PropertyReplies replies;
        size_t left = 0;
        std::function<void(PropertyReplies)> done;
    };
    auto g = std::make_shared<Gathered>();
    g->replies.resize(pending.size());
    g->left = pending.size();
    g->done = std::move(done);
    if (pending.empty()) {
        QTimer::singleShot(0, context, [g] { g->done({}); });
        return;
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        replyLater(pending[i], context, [g, i](XReply<void> r) {
            if (r)
                g->replies[i] = decodeProperty(static_cast<const xcb_get_property_reply_t *>(r.get()));
            if (--g->left == 0)
                g->done(std::move(g->replies));
        });
    }
}

struct XConnection::PropertiesLater {
    QList<xcb_window_t> windows;
    std::vector<PropertyRead> reads;
    std::vector<PropertyReplies> result;
    QPointer<QObject> context;
    std::function<void(std::vector<PropertyReplies>)> done;
};

void XConnection::propertiesLater(const QList<xcb_window_t> &windows, const std::vector<PropertyRead> &reads,
    QObject *context, std::function<void(std::vector<PropertyReplies>)> done)
{
    auto s = std::make_shared<PropertiesLater>();
    s->windows = windows;
    s->reads = reads;
    s->context = context;
    s->done = std::move(done);
    s->result.reserve(size_t(windows.size()));
    if (windows.isEmpty()) {
        QTimer::singleShot(0, context, [s] { s->done({}); });
        return;
    }
    askPropertyBatch(s);
}

void XConnection::askPropertyBatch(const std::shared_ptr<PropertiesLater> &s)
{
    const qsizetype first = qsizetype(s->result.size());
    if (first >= s->windows.size()) {
        s->done(std::move(s->result));
        return;
    }
    const qsizetype end = std::min(s->windows.size(), first + batchSize);
    PendingProperties all;
    for (qsizetype i = first; i < end; ++i) {
        const PendingProperties one = askProperties(s->windows.at(i), s->reads);
        all.insert(all.end(), one.begin(), one.end());
    }
    takePropertiesLater(all, s->context, [this, s, count = end - first](PropertyReplies replies) {
        const size_t n = s->reads.size();
        for (qsizetype k = 0; k < count; ++k) {
            const auto from = replies.begin() + std::ptrdiff_t(size_t(k) * n);
            s->result.emplace_back(std::make_move_iterator(from), std::make_move_iterator(from + std::ptrdiff_t(n)));
        }
        askPropertyBatch(s);
    });
}

void XConnection::rootFrameLater(
    xcb_window_t window, QObject *context, std::function<void(std::optional<platform::Rect>)> done)
{
    const auto geometry = xcb_get_geometry(m_connection, window).sequence;
    const auto translated = xcb_translate_coordinates(m_connection, window, root(), 0, 0).sequence;
    auto g = std::make_shared<XReply<xcb_get_geometry_reply_t>>();
    replyLater<xcb_get_geometry_reply_t>(
        geometry, context, [g](XReply<xcb_get_geometry_reply_t> r) { *g = std::move(r); });
    replyLater<xcb_translate_coordinates_reply_t>(
        translated, context, [g, done = std::move(done)](XReply<xcb_translate_coordinates_reply_t> t) {
            if (!*g || !t)
                done(std::nullopt);
            else
                done(platform::Rect(t->dst_x, t->dst_y, (*g)->width, (*g)->height));
        });
}

std::vector<XConnection::PropertyReplies> XConnection::properties(
    const QList<xcb_window_t> &windows, const std::vector<PropertyRead> &reads)
{
    std::vector<PropertyReplies> result;
    result.reserve(size_t(windows.size()));
    std::vector<PendingProperties> asked;
    for (qsizetype first = 0; first < windows.size(); first += batchSize) {
        asked.clear();
        for (qsizetype i = first; i < std::min(windows.size(), first + batchSize); ++i)
            asked.push_back(askProperties(windows.at(i), reads));
        for (const PendingProperties &pending : asked)
            result.push_back(takeProperties(pending));
    }
    return result;
}

bool XConnection::Tree::carries(xcb_window_t window, size_t read) const
{
    const auto node = nodes.constFind(window);
    if (node == nodes.cend() || node->properties.size() <= read)
        return false;
    const auto &p = node->properties[read];
    return p && p->type != XCB_ATOM_NONE;
}

XConnection::Tree XConnection::walkTree(xcb_window_t root, int maxDepth, const std::vector<PropertyRead> &reads)
{
    return walkTrees({root}, maxDepth, reads);
}

XConnection::Tree XConnection::walkTrees(
    const QList<xcb_window_t> &tops, int maxDepth, const std::vector<PropertyRead> &reads)
{
    Tree tree;
    QList<xcb_window_t> level = tops;
    for (int depth = 0; !level.isEmpty() && depth <= maxDepth; ++depth) {
        const bool deeper = depth < maxDepth;
        QList<xcb_window_t> next;
        // Thousands of windows at a level: grown once, not rehashed as they come.
        tree.nodes.reserve(tree.nodes.size() + level.size());
        // A level may hold thousands of windows: asked batchSize at a time.
        for (qsizetype first = 0; first < level.size(); first += batchSize) {
            const qsizetype end = std::min(level.size(), first + batchSize);
            std::vector<std::pair<unsigned int, PendingProperties>> asked;
            asked.reserve(size_t(end - first));
            for (qsizetype i = first; i < end; ++i) {
                const xcb_window_t w = level.at(i);
                asked.emplace_back(deeper ? xcb_query_tree(m_connection, w).sequence : 0u, askProperties(w, reads));
            }
            for (qsizetype i = first; i < end; ++i) {
                const auto &[treeSequence, properties] = asked[size_t(i - first)];
                TreeNode &node = tree.nodes[level.at(i)];
                tree.order.append(level.at(i));
                if (auto r = deeper ? reply<xcb_query_tree_reply_t>(treeSequence) : XReply<xcb_query_tree_reply_t>()) {
                    const xcb_window_t *children = xcb_query_tree_children(r.get());
                    node.children = QList<xcb_window_t>(children, children + xcb_query_tree_children_length(r.get()));
                    next.append(node.children);
                } else if (deeper) {
                    tree.complete = false;
                }
                node.properties = takeProperties(properties);
                if (!std::all_of(node.properties.cbegin(), node.properties.cend(), [](const auto &p) { return p; }))
                    tree.complete = false;
            }
        }
        level = next;
    }
    return tree;
}

struct XConnection::TreeWalk {
    Tree tree;
    QList<xcb_window_t> level;
    int depth = 0, maxDepth = 0;
    std::vector<PropertyRead> reads;
    QPointer<QObject> context;
    std::function<void(Tree)> done;
};

void XConnection::walkTreesLater(const QList<xcb_window_t> &tops, int maxDepth, const std::vector<PropertyRead> &reads,
    QObject *context, std::function<void(Tree)> done)
{
    auto walk = std::make_shared<TreeWalk>();
    walk->level = tops;
    walk->maxDepth = maxDepth;
    walk->reads = reads;
    walk->context = context;
    walk->done = std::move(done);
    if (tops.isEmpty()) {
        QTimer::singleShot(0, context, [walk] { walk->done(std::move(walk->tree)); });
        return;
    }
    walkLevel(walk);
}

void XConnection::walkLevel(const std::shared_ptr<TreeWalk> &walk)
{
    if (walk->level.isEmpty() || walk->depth > walk->maxDepth)
        return walk->done(std::move(walk->tree));
    // The whole level asked for at once: each window's children and reads.
    const bool deeper = walk->depth < walk->maxDepth;
    const QList<xcb_window_t> level = std::exchange(walk->level, {});
    auto children = std::make_shared<std::vector<QList<xcb_window_t>>>(size_t(level.size()));
    auto left = std::make_shared<qsizetype>(level.size() * (deeper ? 2 : 1));
    auto one = [this, walk, children, left] {
        if (--*left > 0)
            return;
        for (const QList<xcb_window_t> &c : *children)
            walk->level.append(c);
        ++walk->depth;
        walkLevel(walk);
    };
    walk->tree.nodes.reserve(walk->tree.nodes.size() + level.size());
    for (qsizetype i = 0; i < level.size(); ++i) {
        const xcb_window_t w = level.at(i);
        walk->tree.order.append(w);
        walk->tree.nodes[w];
        if (deeper) {
            replyLater<xcb_query_tree_reply_t>(xcb_query_tree(m_connection, w).sequence, walk->context,
                [walk, children, i, w, one](XReply<xcb_query_tree_reply_t> r) {
                    if (r) {
                        const xcb_window_t *c = xcb_query_tree_children(r.get());
                        (*children)[size_t(i)] = QList<xcb_window_t>(c, c + xcb_query_tree_children_length(r.get()));
                        walk->tree.nodes[w].children = (*children)[size_t(i)];
                    } else {
                        walk->tree.complete = false;
                    }
                    one();
                });
        }
        takePropertiesLater(askProperties(w, walk->reads), walk->context, [walk, w, one](PropertyReplies p) {
            if (!std::all_of(p.cbegin(), p.cend(), [](const auto &v) { return v; }))
                walk->tree.complete = false;
            walk->tree.nodes[w].properties = std::move(p);
            one();
        });
    }
}

std::optional<QString> XConnection::text(const Property &p)
{
    if (p.format != 8 || p.data.isEmpty())
        return std::nullopt;
    QByteArray bytes = p.data;
    if (const int nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    if (bytes.isEmpty())
        return std::nullopt;
    if (p.type == XCB_ATOM_STRING)
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(bytes);
}

std::optional<QString> XConnection::textProperty(xcb_window_t window, xcb_atom_t prop)
{
    const auto p = property(window, prop);
    return p ? text(*p) : std::nullopt;
}

std::optional<quint32> XConnection::cardinalProperty(xcb_window_t window, xcb_atom_t prop)
{
    auto p = property(window, prop, XCB_ATOM_CARDINAL, 1);
    return p ? p->first() : std::nullopt;
}

QList<xcb_window_t> XConnection::windowListProperty(xcb_window_t window, xcb_atom_t prop)
{
    auto p = property(window, prop, XCB_ATOM_WINDOW);
    return p ? p->values() : QList<xcb_window_t>();
}

void XConnection::selectInput(xcb_window_t window, quint32 eventMask, bool again)
{
    // Every selection this program makes on this connection goes through here
    // (or selectedAtCreation()), so the mask kept is the one the server holds.
    quint32 &mask = m_selected[window];
    if ((mask & eventMask) == eventMask && !again)
        return;
    mask |= eventMask;
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    if (!again)
        flushSoon(); // a caller asking again reads next, which sends it
}

void XConnection::selectInput(const QList<xcb_window_t> &windows, quint32 eventMask, bool again)
{
    for (xcb_window_t window : windows) {
        quint32 &mask = m_selected[window];
        if ((mask & eventMask) == eventMask && !again)
            continue;
        mask |= eventMask;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    }
    if (!again)
        flushSoon();
}

void XConnection::flush() { xcb_flush(m_connection); }

void XConnection::flushSoon()
{
    // Every request of this pass of the event loop goes out in one write. A
    // server that has stopped reading holds the writes in the socket, and the
    // socket counts each one at a kilobyte or more whatever its size: a write
    // per request would fill it, and block the next write, within a few
    // hundred requests.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_flushScheduled = false;
        xcb_flush(m_connection);
    });
}

std::optional<platform::Rect> XConnection::rootFrame(xcb_window_t window)
{
    // Both asked at once: one wait for the pair.
    const auto geometry = xcb_get_geometry(m_connection, window).sequence;
    const auto translated = xcb_translate_coordinates(m_connection, window, root(), 0, 0).sequence;
    auto g = reply<xcb_get_geometry_reply_t>(geometry);
    auto t = reply<xcb_translate_coordinates_reply_t>(translated);
    if (!g || !t)
        return std::nullopt;
    return platform::Rect(t->dst_x, t->dst_y, g->width, g->height);
}

void XConnection::sendClientMessage(
    xcb_window_t destination, xcb_window_t window, xcb_atom_t type, std::array<quint32, 5> data, quint32 eventMask)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    for (size_t i = 0; i < data.size(); ++i)
        ev.data.data32[i] = data[i];
    xcb_send_event(m_connection, 0, destination, eventMask, reinterpret_cast<const char *>(&ev));
}

void XConnection::sendToWindowManager(xcb_window_t window, xcb_atom_t type, std::array<quint32, 5> data)
{
    sendClientMessage(
        root(), window, type, data, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
}
