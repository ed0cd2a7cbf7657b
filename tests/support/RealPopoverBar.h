#pragma once

#include "FakeStatusBar.h"
#include "platform/freedesktop/qt/QtPopover.h"

#include <memory>

// The fake's status item (a click is a call) with the real popover window.
class RealPopoverBar : public platform::StatusBar {
public:
    FakeStatusItemPtr item;
    std::shared_ptr<QtPopover> popover;

    platform::StatusItemRef statusItem(double) override
    {
        item = std::make_shared<FakeStatusItem>();
        return item;
    }
    platform::PopoverRef makePopover() override
    {
        popover = std::make_shared<QtPopover>();
        return popover;
    }
};
