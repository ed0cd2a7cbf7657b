/*
 * Runs queued tasks on a simulated clock, by due time and, for equal times, in the order they were
 * queued.
 */
#include "FakeMainQueue.h"

#include <algorithm>

void FakeMainQueue::insert(double due, std::function<void()> task)
{
    Task t{due, m_sequence++, std::move(task)};
    const auto at = std::upper_bound(m_tasks.begin(), m_tasks.end(), t,
        [](const Task &a, const Task &b) { return a.due < b.due || (a.due == b.due && a.sequence < b.sequence); });
    m_tasks.insert(at, std::move(t));
}

void FakeMainQueue::async(std::function<void()> task) { insert(m_now, std::move(task)); }

void FakeMainQueue::asyncAfter(double seconds, std::function<void()> task)
{
    insert(m_now + std::max(0.0, seconds), std::move(task));
}

QList<double> FakeMainQueue::pendingDueTimes() const
{
    QList<double> times;
    for (const auto &task : m_tasks)
        times.append(task.due);
    return times;
}

bool FakeMainQueue::runNextDueBy(double time)
{
    if (m_tasks.isEmpty() || m_tasks.first().due > time)
        return false;
    // Taken out before it runs, because the task may queue others and change m_tasks.
    Task task = m_tasks.takeFirst();
    m_now = std::max(m_now, task.due);
    task.run();
    return true;
}

int FakeMainQueue::runUntilIdle()
{
    int ran = 0;
    // Tasks queued with async() by a running task are due at once and run in this loop too.
    while (runNextDueBy(m_now))
        ++ran;
    return ran;
}

int FakeMainQueue::advance(double seconds)
{
    const double target = m_now + std::max(0.0, seconds);
    int ran = 0;
    // From 0, advance(5) runs a task due at 2 with the clock at 2; if that queues another 1 second
    // later, it runs at 3 in the same call.
    while (runNextDueBy(target))
        ++ran;
    m_now = target;
    return ran;
}
