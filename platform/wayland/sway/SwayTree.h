#pragma once

#include "platform/Geometry.h"

#include <QJsonDocument>
#include <QList>
#include <QString>
#include <optional>

// What sway's replies say, read from their JSON. Every field is checked for
// its type: a node or entry that lacks what it must have is left out, and a
// reply that is no JSON of the expected shape reads as absent.
namespace SwayTree {

// A view: a window of an application (xdg-shell, or XWayland's).
struct Window {
    qint64 id = 0; // sway's con id
    qint32 pid = 0; // 0 where sway does not know it
    QString appId; // xdg app_id, else the X11 class
    QString name; // the title
    bool focused = false;
    bool visible = false; // shown on a visible workspace, not covered by a fullscreen one
    bool scratchpad = false; // moved to the scratchpad: hidden
    bool floating = false;
    platform::Rect rect; // logical pixels, from the top-left of the layout
    bool operator==(const Window &) const = default;
};

struct Output {
    QString name;
    bool active = false;
    platform::Rect rect;
    bool operator==(const Output &) const = default;
};

struct Workspace {
    QString name;
    QString output;
    bool visible = false;
    platform::Rect rect; // what the output leaves for windows, bars' strips taken off
    bool operator==(const Workspace &) const = default;
};

// The windows of a get_tree reply, tiling and floating, in the tree's order
// (sway lists the scratchpad's under its own "__i3" output, which marks them).
std::optional<QList<Window>> windows(const QJsonDocument &tree);
std::optional<QList<Output>> outputs(const QJsonDocument &reply);
std::optional<QList<Workspace>> workspaces(const QJsonDocument &reply);
// Whether a run_command reply says every command worked.
bool commandSucceeded(const std::optional<QJsonDocument> &reply);

// The strip a bar keeps on an output: the part of the output's rect that its
// visible workspace does not cover, along one whole edge. Absent when the
// workspace covers the output (no bar reserves space) or leaves no single edge.
std::optional<platform::Rect> reservedStrip(const platform::Rect &output, const platform::Rect &workspace);

// A criteria value for a command: sway's criteria take a quoted string, so a
// pid is written as digits only; nothing from a window reaches a command.
QString pidCriteria(qint32 pid);

} // namespace SwayTree
