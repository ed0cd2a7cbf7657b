#include "XClientPid.h"

#include "XConnection.h"

#include <QPointer>

#include <map>
#include <memory>
#include <vector>

#include <xcb/res.h>

namespace {

// Whether the server knows its clients' pids (client ids with pids came with
// X-Resource 1.2), asked once per connection. The lookups made while the
// question is out wait for its answer in `waiting`: true when it came.
struct ServerPids {
    enum class State { Unasked, Asking, Known } state = State::Unasked;
    bool knows = false;
    std::vector<std::function<void(bool)>> waiting;
};

ServerPids &serverPids(XConnection &x)
{
    // A connection lives as long as the program, or the tool that opened it.
    static std::map<xcb_connection_t *, ServerPids> perConnection; // its entries stay put
    return perConnection[x.xcb()];
}

void answered(XConnection &x, bool answer, std::optional<bool> knows)
{
    ServerPids &pids = serverPids(x);
    if (knows) {
        pids.state = ServerPids::State::Known;
        pids.knows = *knows;
    } else {
        pids.state = ServerPids::State::Unasked; // asked again by the next lookup
    }
    for (auto &then : std::exchange(pids.waiting, {}))
        then(answer);
}

void askServer(XConnection &x)
{
    ServerPids &pids = serverPids(x);
    if (pids.state != ServerPids::State::Unasked)
        return;
    pids.state = ServerPids::State::Asking;
    x.extensionLater(&xcb_res_id, &x, [&x](XConnection::ExtensionData ext) {
        if (!ext)
            return answered(x, false, std::nullopt);
        if (!*ext)
            return answered(x, true, false);
        x.replyLater<xcb_res_query_version_reply_t>(
            xcb_res_query_version(x.xcb(), 1, 2).sequence, &x, [&x](XReply<xcb_res_query_version_reply_t> version) {
                if (!version)
                    return answered(x, false, std::nullopt);
                answered(
                    x, true, version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
            });
    });
}

std::optional<qint32> validPid(quint32 value)
{
    if (value == 0 || value > 0x7fffffffu)
        return std::nullopt;
    return qint32(value);
}

std::optional<qint32> serverPid(const xcb_res_query_client_ids_reply_t *reply)
{
    if (!reply)
        return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || it.data->length < 4)
            continue;
        return validPid(*xcb_res_client_id_value_value(it.data));
    }
    return std::nullopt;
}

std::optional<qint32> claimedPid(const xcb_get_property_reply_t *property)
{
    if (!property || property->format != 32 || xcb_get_property_value_length(property) < 4)
        return std::nullopt;
    return validPid(*static_cast<const quint32 *>(xcb_get_property_value(property)));
}

} // namespace

void XClientPid::prime(XConnection &x) { askServer(x); }

void XClientPid::later(
    XConnection &x, xcb_window_t window, QObject *context, std::function<void(std::optional<qint32>)> done)
{
    ServerPids &pids = serverPids(x);
    if (pids.state != ServerPids::State::Known) {
        // Until the server has said whether it knows, a window's claim is not taken.
        askServer(x);
        pids.waiting.push_back([&x, window, guard = QPointer<QObject>(context), done = std::move(done)](bool ok) {
            if (!guard)
                return;
            if (ok)
                later(x, window, guard, done);
            else
                done(std::nullopt);
        });
        return;
    }
    // Both asked at once: one round trip.
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const unsigned int server = pids.knows ? xcb_res_query_client_ids(x.xcb(), 1, &spec).sequence : 0;
    const unsigned int claim
        = xcb_get_property(x.xcb(), 0, window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1).sequence;
    auto fromServer = std::make_shared<std::optional<qint32>>();
    if (server) {
        x.replyLater<xcb_res_query_client_ids_reply_t>(server, context,
            [fromServer](XReply<xcb_res_query_client_ids_reply_t> r) { *fromServer = serverPid(r.get()); });
    }
    // Asked second, so answered after the server's word.
    x.replyLater<xcb_get_property_reply_t>(
        claim, context, [fromServer, done = std::move(done)](XReply<xcb_get_property_reply_t> r) {
            done(*fromServer ? *fromServer : claimedPid(r.get()));
        });
}
