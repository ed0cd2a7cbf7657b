/*
 * Collects the _XEMBED_AT_SPI_PATH values found in the window trees below a set of panel windows
 * and keeps the last result in m_paths. plugPaths starts a read and answers from that cache;
 * readLevel goes down one generation per round of replies and calls itself until readDone stores
 * the result. One read is current at a time, held in m_reading, and a request for other windows
 * meanwhile makes readDone start another.
 */
#include "XPanelWindows.h"

#include "XConnection.h"

#include <optional>
#include <vector>

struct XPanelWindows::Read {
    QList<xcb_window_t> windows;
    QList<QByteArray> paths;
    int depth = 0;
    int visited = 0;
};

XPanelWindows::XPanelWindows(XConnection *x, QObject *parent)
    : QObject(parent)
    , m_x(x)
{ }

QList<QByteArray> XPanelWindows::plugPaths(const QList<xcb_window_t> &windows)
{
    if (m_x->atom("_XEMBED_AT_SPI_PATH") == XCB_ATOM_NONE)
        return {};
    if (m_reading) {
        // One read at a time; the latest windows are read when it is in.
        m_readAgain = m_readAgain || windows != m_reading->windows;
        m_windows = windows;
    } else {
        m_windows = windows;
        m_reading = std::make_shared<Read>();
        m_reading->windows = windows;
        readLevel(m_reading, windows);
    }
    if (m_x->inBatch()) {
        m_awaiting = true;
        m_x->awaitReplies();
        m_awaiting = false;
    }
    return m_paths;
}

void XPanelWindows::readLevel(const std::shared_ptr<Read> &read, const QList<xcb_window_t> &level)
{
    // Depth starts at 0, so with maxDepth 8 the given windows and seven generations below them are
    // read. An empty list ends here without any reply, so readDone can run inside plugPaths.
    if (level.isEmpty() || read->depth >= maxDepth)
        return readDone(read);
    xcb_connection_t *c = m_x->xcb();
    const xcb_atom_t pathAtom = m_x->atom("_XEMBED_AT_SPI_PATH");
    // Level by level: every window's children and property asked for together.
    struct Level {
        std::vector<std::optional<QByteArray>> paths;
        std::vector<QList<xcb_window_t>> children;
        qsizetype left = 0;
    };
    auto answers = std::make_shared<Level>();
    answers->paths.resize(size_t(level.size()));
    answers->children.resize(size_t(level.size()));
    // Two replies are due for each window, its property and its children: three windows wait for
    // six. A failed reply has to count too, or the level would never end.
    answers->left = level.size() * 2;
    auto one = [this, read, answers] {
        if (--answers->left > 0)
            return;
        QList<xcb_window_t> next;
        for (size_t i = 0; i < answers->paths.size(); ++i) {
            if (answers->paths[i])
                read->paths.append(*answers->paths[i]);
            for (xcb_window_t child : std::as_const(answers->children[i])) {
                // The limit counts children, not the windows given at the start. Past it children
                // are dropped, but the outer loop goes on so that paths already read are kept.
                if (read->visited >= maxWindows)
                    break;
                ++read->visited;
                next.append(child);
            }
        }
        ++read->depth;
        readLevel(read, next);
    };
    for (qsizetype i = 0; i < level.size(); ++i) {
        const xcb_window_t w = level.at(i);
        // The length is asked for in 4-byte units, 256 for 1024 bytes. A longer value leaves
        // bytes_after above zero and is skipped whole, not kept cut short.
        m_x->replyLater<xcb_get_property_reply_t>(
            xcb_get_property(c, 0, w, pathAtom, pathAtom, 0, maxPathBytes / 4).sequence, this,
            [answers, i, pathAtom, one](XReply<xcb_get_property_reply_t> p) {
                if (p && p->format == 8 && p->type == pathAtom && p->bytes_after == 0) {
                    const int length = xcb_get_property_value_length(p.get());
                    if (length > 0)
                        answers->paths[size_t(i)]
                            = QByteArray(static_cast<const char *>(xcb_get_property_value(p.get())), length);
                }
                one();
            });
        m_x->replyLater<xcb_query_tree_reply_t>(
            xcb_query_tree(c, w).sequence, this, [answers, i, one](XReply<xcb_query_tree_reply_t> t) {
                if (t) {
                    const xcb_window_t *children = xcb_query_tree_children(t.get());
                    answers->children[size_t(i)]
                        = QList<xcb_window_t>(children, children + xcb_query_tree_children_length(t.get()));
                }
                one();
            });
    }
}

void XPanelWindows::readDone(std::shared_ptr<Read> read)
{
    if (read != m_reading)
        return;
    m_reading.reset();
    const bool differs = read->paths != m_paths;
    m_paths = read->paths;
    // The flag is cleared before the new read starts, since an empty window list comes back into
    // readDone before readLevel returns.
    if (std::exchange(m_readAgain, false)) {
        m_reading = std::make_shared<Read>();
        m_reading->windows = m_windows;
        readLevel(m_reading, m_windows);
    }
    // The caller awaiting it takes the answer itself.
    if (differs && !m_awaiting)
        Q_EMIT changed();
}
