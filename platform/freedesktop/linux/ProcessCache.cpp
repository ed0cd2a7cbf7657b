#include "ProcessCache.h"

#include "ProcessInfo.h"

std::optional<quint64> ProcessCache::liveStartTime(qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    if (m_prunedAt + 64 < m_generation)
        prune();
    Start &start = m_starts[pid];
    if (start.generation != m_generation) {
        start.generation = m_generation;
        start.time = ProcessInfo::liveStartTime(pid);
        ++m_reads;
    }
    return start.time;
}

bool ProcessCache::isOwnedByCurrentUser(qint32 pid)
{
    const std::optional<quint64> started = liveStartTime(pid);
    if (!started)
        return false;
    Owner &owner = m_owners[pid];
    if (owner.generation == 0 || owner.startTime != *started) {
        owner.startTime = *started;
        owner.ours = ProcessInfo::isOwnedByCurrentUser(pid);
        ++m_reads;
    }
    owner.generation = m_generation;
    return owner.ours;
}

void ProcessCache::prune()
{
    // A process not asked about for a while has most likely ended; its pid may
    // come back for another one, which the start time tells apart anyway.
    for (auto it = m_starts.begin(); it != m_starts.end();)
        it = it->generation + 64 < m_generation ? m_starts.erase(it) : std::next(it);
    for (auto it = m_owners.begin(); it != m_owners.end();)
        it = it->generation + 64 < m_generation ? m_owners.erase(it) : std::next(it);
    m_prunedAt = m_generation;
}
