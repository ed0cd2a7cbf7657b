/*
 * Counts begun waits on one shared instance, signalling drawn when none remain.
 */
#include "FrameWait.h"

FrameWait &FrameWait::instance()
{
    static FrameWait wait;
    return wait;
}

void FrameWait::begin() { ++m_pending; }

void FrameWait::end()
{
    if (m_pending == 0)
        return;
    if (--m_pending == 0)
        Q_EMIT drawn();
}
