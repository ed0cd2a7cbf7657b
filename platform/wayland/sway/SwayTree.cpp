/*
 * Turns sway's JSON replies into plain value lists and holds no state, so each call depends on its
 * arguments alone. A few small readers check the type of each field and fall back to an empty or
 * absent value, and the reply parsers are built on them. The window list comes from a recursive
 * walk of the tree, while outputs and workspaces are flat arrays read in one pass. An absent
 * result means the reply had the wrong shape; an empty list means it was well formed but held
 * nothing usable.
 */
#include "SwayTree.h"

#include <QJsonArray>
#include <QJsonObject>

namespace SwayTree {

namespace {

// A tree this deep is no desktop's: a bound, so a hostile reply cannot exhaust the stack.
constexpr int maxDepth = 64;
// Longer strings are cut, not rejected, so an overlong title still yields its window.
constexpr qsizetype maxTextLength = 1024;

// All four members must be numbers, since a missing key fails isDouble() as well. The sign of the
// size is not checked here; reservedStrip() does that for itself.
std::optional<platform::Rect> rectOf(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    for (const char *key : {"x", "y", "width", "height"}) {
        if (!o.value(QLatin1String(key)).isDouble())
            return std::nullopt;
    }
    return platform::Rect(o.value(QLatin1String("x")).toDouble(), o.value(QLatin1String("y")).toDouble(),
        o.value(QLatin1String("width")).toDouble(), o.value(QLatin1String("height")).toDouble());
}

QString textOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString().left(maxTextLength) : QString();
}

bool flagOf(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toBool(false); }

// A view is a con or floating_con that carries an application: sway gives
// those a pid (and an app_id on xdg-shell, window_properties on XWayland).
bool isView(const QJsonObject &node)
{
    const QString type = textOf(node, "type");
    return (type == QLatin1String("con") || type == QLatin1String("floating_con"))
        && node.value(QLatin1String("pid")).isDouble();
}

// Appends in pre-order: a node, then its tiling children, then its floating ones. `scratchpad` is
// passed by value, so once set it holds for the whole subtree but never leaks to siblings.
void collect(const QJsonObject &node, bool scratchpad, int depth, QList<Window> &out)
{
    // The root is depth 0, so nodes at depth 64 are still read and anything deeper is dropped with
    // its subtree.
    if (depth > maxDepth)
        return;
    if (textOf(node, "type") == QLatin1String("workspace") && textOf(node, "name") == QLatin1String("__i3_scratch"))
        scratchpad = true;
    if (isView(node)) {
        Window w;
        w.id = qint64(node.value(QLatin1String("id")).toDouble());
        const double pid = node.value(QLatin1String("pid")).toDouble();
        // The range is tested before the cast because converting a double that does not fit qint32
        // is undefined. A pid of 4294967296 becomes 0, and the window stays in the list.
        w.pid = pid > 0 && pid <= 0x7fffffff ? qint32(pid) : 0;
        w.appId = textOf(node, "app_id");
        // A null or missing app_id reads as empty and leads here; without window_properties the
        // class is empty too.
        if (w.appId.isEmpty()) {
            const QJsonObject props = node.value(QLatin1String("window_properties")).toObject();
            w.appId = textOf(props, "class");
        }
        w.name = textOf(node, "name");
        w.focused = flagOf(node, "focused");
        w.visible = flagOf(node, "visible") && !scratchpad;
        w.scratchpad = scratchpad;
        w.floating = textOf(node, "type") == QLatin1String("floating_con");
        w.rect = rectOf(node.value(QLatin1String("rect"))).value_or(platform::Rect());
        out.append(w);
    }
    for (const char *list : {"nodes", "floating_nodes"}) {
        const QJsonValue children = node.value(QLatin1String(list));
        if (!children.isArray())
            continue;
        for (const auto &child : children.toArray()) {
            if (child.isObject())
                collect(child.toObject(), scratchpad, depth + 1, out);
        }
    }
}

} // namespace

std::optional<QList<Window>> windows(const QJsonDocument &tree)
{
    if (!tree.isObject() || textOf(tree.object(), "type") != QLatin1String("root"))
        return std::nullopt;
    QList<Window> out;
    collect(tree.object(), false, 0, out);
    return out;
}

std::optional<QList<Output>> outputs(const QJsonDocument &reply)
{
    if (!reply.isArray())
        return std::nullopt;
    QList<Output> out;
    for (const auto &v : reply.array()) {
        const QJsonObject o = v.toObject();
        const auto rect = rectOf(o.value(QLatin1String("rect")));
        const QString name = textOf(o, "name");
        // Inactive outputs are kept with their flag, so callers must test `active`. An entry that
        // is no object reads as an empty one and is skipped here.
        if (!rect || name.isEmpty())
            continue;
        out.append({name, flagOf(o, "active"), *rect});
    }
    return out;
}

std::optional<QList<Workspace>> workspaces(const QJsonDocument &reply)
{
    if (!reply.isArray())
        return std::nullopt;
    QList<Workspace> out;
    for (const auto &v : reply.array()) {
        const QJsonObject o = v.toObject();
        const auto rect = rectOf(o.value(QLatin1String("rect")));
        // Only the rect is required; a workspace with an empty name or output is still listed.
        if (!rect)
            continue;
        out.append({textOf(o, "name"), textOf(o, "output"), flagOf(o, "visible"), *rect});
    }
    return out;
}

bool commandSucceeded(const std::optional<QJsonDocument> &reply)
{
    // An empty array counts as failure, as it confirms no command.
    if (!reply || !reply->isArray() || reply->array().isEmpty())
        return false;
    for (const auto &v : reply->array()) {
        if (!v.toObject().value(QLatin1String("success")).toBool(false))
            return false;
    }
    return true;
}

// For an output of 1920x1080 at 0,0 and a workspace of 1920x1050 at 0,30, top is 30 and the other
// gaps are 0, which gives a strip of 1920x30 at 0,0.
std::optional<platform::Rect> reservedStrip(const platform::Rect &o, const platform::Rect &w)
{
    if (o.width <= 0 || o.height <= 0 || w.width <= 0 || w.height <= 0)
        return std::nullopt;
    const double top = w.y - o.y, bottom = o.maxY() - w.maxY();
    const double left = w.x - o.x, right = o.maxX() - w.maxX();
    // A negative gap means the workspace reaches outside the output, so the two rects do not
    // belong together.
    if (top < 0 || bottom < 0 || left < 0 || right < 0)
        return std::nullopt;
    // Exactly one edge kept: one bar. Gaps on every side are no bar's.
    const int kept = int(top > 0) + int(bottom > 0) + int(left > 0) + int(right > 0);
    if (kept != 1)
        return std::nullopt;
    if (top > 0)
        return platform::Rect(o.x, o.y, o.width, top);
    if (bottom > 0)
        return platform::Rect(o.x, w.maxY(), o.width, bottom);
    if (left > 0)
        return platform::Rect(o.x, o.y, left, o.height);
    // Exactly one gap is positive and the other three were ruled out, so it is the right one.
    return platform::Rect(w.maxX(), o.y, right, o.height);
}

QString pidCriteria(qint32 pid) { return QStringLiteral("[pid=%1]").arg(pid); }

} // namespace SwayTree
