#pragma once

#include <QString>
#include <optional>

// What Lumarch knows of one StatusNotifierItem: where it lives on the bus and
// the properties its last GetAll gave. A property of the wrong type is absent.
struct SniItem {
    QString service; // as the watcher named it: a unique or a well-known bus name
    QString path;    // the item's object path
    QString owner;   // the unique name behind `service`; empty until known
    qint32 pid = 0;  // the owning connection's process; 0 until known
    qint32 windowPid = 0; // the process of the window `windowId` names, when that is another one
    bool loaded = false;  // a GetAll has answered
    std::optional<QString> id;
    std::optional<QString> title;
    std::optional<QString> tooltipTitle;
    std::optional<QString> status;
    std::optional<quint32> windowId;
    std::optional<QString> menuPath; // the com.canonical.dbusmenu object, a valid object path
    bool itemIsMenu = false;

    QString key() const { return keyOf(service, path); }
    static QString keyOf(const QString &service, const QString &path) { return service + path; }
    // The application the item belongs to: a panel's stand-in for an XEmbed icon
    // belongs to the application whose window it shows.
    qint32 applicationPid() const { return windowPid > 0 ? windowPid : pid; }
};
