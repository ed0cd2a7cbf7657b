#pragma once

// What each facility looks like when the desktop behind it cannot be reached
// (no X display, no session bus) or is not served yet: honest emptiness. The
// one-shot modes run on these without a desktop session, and the real
// services fall back to them.

#include "platform/Accessibility.h"
#include "platform/Image.h"
#include "platform/LoginService.h"
#include "platform/StatusBar.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

#include <QPointer>

// No applications, no notifications.
class UnavailableWorkspace : public platform::Workspace {
public:
    QList<platform::ApplicationRef> runningApplications() override { return {}; }
    platform::ApplicationRef runningApplication(qint32) override { return nullptr; }
    QList<platform::ApplicationRef> runningApplications(const QString &) override { return {}; }
    platform::ObserverToken addObserver(platform::WorkspaceNotification, std::function<void()>) override
    {
        return ++m_lastToken;
    }

private:
    platform::ObserverToken m_lastToken = 0;
};

// Not trusted; elements exist but nothing can be read of them or done with them.
class UnavailableAccessibility : public platform::Accessibility {
public:
    bool isProcessTrusted() override { return false; }
    void requestTrust() override { }
    platform::ElementRef createApplication(qint32) override { return std::make_shared<platform::Element>(); }
    platform::ElementRef createSystemWide() override { return std::make_shared<platform::Element>(); }
    std::optional<platform::AXValue> copyAttributeValue(const platform::ElementRef &, const QString &) override
    {
        return std::nullopt;
    }
    bool performAction(const platform::ElementRef &, const QString &) override { return false; }
};

class UnavailableCoverWindow : public platform::CoverWindow {
public:
    void orderFrontRegardless() override { }
    void orderOut() override { }
};

// No screens, no window list; cover windows are never shown.
class UnavailableWindowServer : public platform::WindowServer {
public:
    QList<platform::Rect> screenFrames() override { return {}; }
    platform::CoverWindowRef createCoverWindow(const platform::CoverWindowSettings &) override
    {
        return std::make_shared<UnavailableCoverWindow>();
    }
    std::optional<QVariant> copyWindowList() override { return std::nullopt; }
};

// An item without a button: nothing to click, so the popover never opens.
class UnavailableStatusItem : public platform::StatusItem {
public:
    void setAutosaveName(const QString &) override { }
    bool hasButton() override { return false; }
    void setImage(const std::optional<platform::Image> &) override { }
    void setAction(std::function<void()>) override { }
    void setAccessibilityLabel(const QString &) override { }
};

class UnavailablePopover : public platform::Popover {
public:
    void setBehavior(platform::PopoverBehavior) override { }
    void setAnimates(bool) override { }
    void setContentView(QObject *rootView) override { m_content = rootView; }
    bool hasContentView() override { return !m_content.isNull(); }
    bool isShown() override { return false; }
    void performClose() override { }
    void show(const platform::StatusItemRef &, platform::RectEdge) override { }
    void makeKeyWindow() override { }

private:
    QPointer<QObject> m_content;
};

class UnavailableStatusBar : public platform::StatusBar {
public:
    platform::StatusItemRef statusItem(double) override { return std::make_shared<UnavailableStatusItem>(); }
    platform::PopoverRef makePopover() override { return std::make_shared<UnavailablePopover>(); }
};

// Refuses every registration.
class UnavailableLoginService : public platform::LoginService {
public:
    platform::LoginStatus status() override { return platform::LoginStatus::NotFound; }
    bool registerApp() override { return false; }
    bool unregisterApp() override { return false; }
};

// No icon theme: every symbol is absent.
class UnavailableImages : public platform::Images {
public:
    std::optional<platform::Image> systemSymbol(const QString &, const QString &) override { return std::nullopt; }
    std::optional<platform::Image> genericApplicationIcon() override { return std::nullopt; }
};
