#include "QtStatusBar.h"

#include "QtPopover.h"
#include "QtStatusItem.h"

platform::StatusItemRef QtStatusBar::statusItem(double)
{
    // A tray icon is always as wide as the panel makes it.
    return std::make_shared<QtStatusItem>();
}

platform::PopoverRef QtStatusBar::makePopover()
{
    return std::make_shared<QtPopover>();
}
