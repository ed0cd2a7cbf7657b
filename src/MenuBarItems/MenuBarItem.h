#pragma once

#include "platform/Element.h"
#include "platform/Geometry.h"
#include "platform/Image.h"

#include <QObject>
#include <QString>
#include <optional>

// One tray item of an application.
struct MenuBarItem {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(qint32 pid MEMBER pid)
    Q_PROPERTY(QString appName MEMBER appName)
    Q_PROPERTY(QString title MEMBER title)

public:
    QString id; // "<pid>-<index among the bar's children>"
    qint32 pid = 0;
    QString appName;
    QString title;
    platform::Image icon;
    std::optional<platform::Rect> frame; // accessibility space; absent unless position and size were read
    // The frame of the bar (panel window) that holds the item, same space; absent when it cannot be read.
    std::optional<platform::Rect> bar;
    platform::ElementRef element;

    // Items are equal when their ids and titles are.
    friend bool operator==(const MenuBarItem &a, const MenuBarItem &b) { return a.id == b.id && a.title == b.title; }
};
Q_DECLARE_METATYPE(MenuBarItem)

// A title as words are matched against it: lower case by the Unicode mapping,
// whatever the user's locale, with both Unicode hyphens written as "-". Most
// titles are plain ASCII and take the short way.
QString normalizedTitle(const QString &title);
