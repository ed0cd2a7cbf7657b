#include "QtMainQueue.h"

#include <QMetaObject>
#include <QTimer>

#include <climits>
#include <cmath>

void QtMainQueue::async(std::function<void()> task)
{
    QMetaObject::invokeMethod(&m_context, std::move(task), Qt::QueuedConnection);
}

void QtMainQueue::asyncAfter(double seconds, std::function<void()> task)
{
    // A precise timer: a coarse one may fire up to 5% early.
    QTimer::singleShot(delayMilliseconds(seconds), Qt::PreciseTimer, &m_context, std::move(task));
}

int QtMainQueue::delayMilliseconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    // The small allowance keeps 0.1 s from becoming 101 ms through rounding in the product.
    const double ms = std::ceil(seconds * 1000.0 - 1e-6);
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}
