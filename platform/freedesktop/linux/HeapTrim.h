#pragma once

// glibc keeps mapped the memory that a burst of frees leaves in the middle of
// the heap: megabytes once a crowd of tray items has gone, or once the popover
// has dropped hundreds of rows. soon() asks for it to be handed back; the trim
// runs on the main loop half a second after the last ask, so a burst costs one
// (it walks the free chunks: up to a few milliseconds for tens of megabytes).
namespace HeapTrim {
void soon();
inline constexpr int quietMs = 500;
} // namespace HeapTrim
