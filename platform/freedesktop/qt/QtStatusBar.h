#pragma once

#include "platform/StatusBar.h"

// Status items on Qt's tray icon; popovers as frameless Qt Quick windows.
class QtStatusBar : public platform::StatusBar {
public:
    platform::StatusItemRef statusItem(double length) override;
    platform::PopoverRef makePopover() override;
};
