#pragma once

#include "MenuBarItem.h"

#include "platform/Geometry.h"

#include <QList>
#include <QObject>
#include <optional>

// The switch that covers other applications' tray items, kept across runs
// under "hideMenuBarItems".
class MenuBarHider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isHiding READ isHiding WRITE setIsHiding NOTIFY isHidingChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    static inline const QString defaultsKey = QStringLiteral("hideMenuBarItems");

    static MenuBarHider &shared();
    static void resetSharedForTesting();

    bool isHiding() const { return m_isHiding; }
    void setIsHiding(bool hiding);
    bool enabled() const { return m_enabled; }
    // A real change is stored and followed by one refresh of the item manager.
    void setEnabled(bool enabled);

    void apply(const QList<MenuBarItem> &items, const std::optional<platform::Rect> &avoid);

Q_SIGNALS:
    void isHidingChanged();
    void enabledChanged();

private:
    MenuBarHider();

    bool m_isHiding = false;
    bool m_enabled = true;
};
