#pragma once

// Launch at login.
namespace LoginItem {
// Unregisters when enabled, else registers; false when the platform refused.
bool toggle();
} // namespace LoginItem
