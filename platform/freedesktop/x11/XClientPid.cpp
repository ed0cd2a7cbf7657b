#include "XClientPid.h"

#include "XConnection.h"

#include <xcb/res.h>

namespace {

// Client ids with pids came with X-Resource 1.2.
bool serverKnowsPids(XConnection &x)
{
    static xcb_connection_t *askedOn = nullptr;
    static bool knows = false;
    if (askedOn == x.xcb())
        return knows;
    askedOn = x.xcb();
    knows = false;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(x.xcb(), &xcb_res_id);
    if (!ext || !ext->present)
        return false;
    auto version = x.reply<xcb_res_query_version_reply_t>(xcb_res_query_version(x.xcb(), 1, 2).sequence);
    if (!version) {
        askedOn = nullptr; // unanswered: asked again next time
        return false;
    }
    knows = version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2);
    return knows;
}

std::optional<qint32> validPid(quint32 value)
{
    if (value == 0 || value > 0x7fffffffu)
        return std::nullopt;
    return qint32(value);
}

unsigned int askServer(XConnection &x, xcb_window_t window)
{
    if (!serverKnowsPids(x))
        return 0;
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(x.xcb(), 1, &spec).sequence;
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

std::optional<qint32> serverReply(XConnection &x, unsigned int sequence)
{
    if (!sequence)
        return std::nullopt;
    return serverPid(x.reply<xcb_res_query_client_ids_reply_t>(sequence).get());
}

std::optional<qint32> claimedPid(const xcb_get_property_reply_t *property)
{
    if (!property || property->format != 32 || xcb_get_property_value_length(property) < 4)
        return std::nullopt;
    return validPid(*static_cast<const quint32 *>(xcb_get_property_value(property)));
}

} // namespace

std::optional<qint32> XClientPid::of(XConnection &x, xcb_window_t window)
{
    // Both asked at once: one round trip.
    const unsigned int server = askServer(x, window);
    const unsigned int claim
        = xcb_get_property(x.xcb(), 0, window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1).sequence;
    const auto fromServer = serverReply(x, server);
    auto property = x.reply<xcb_get_property_reply_t>(claim);
    if (fromServer)
        return fromServer;
    return claimedPid(property.get());
}

void XClientPid::prime(XConnection &x) { serverKnowsPids(x); }

void XClientPid::later(
    XConnection &x, xcb_window_t window, QObject *context, std::function<void(std::optional<qint32>)> done)
{
    const unsigned int server = askServer(x, window);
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
