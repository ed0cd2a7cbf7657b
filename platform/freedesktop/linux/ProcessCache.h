#pragma once

#include <QHash>
#include <optional>

#include <sys/types.h>

// /proc facts of the processes a refresh looks at, each read once. The start
// time (and with it whether the process lives) is read at most once per
// generation; what stays fixed for the life of one process (its owner) is kept
// by pid and start time across generations, so a reused pid is asked afresh.
// The owner (the workspace) starts a generation whenever what it knows may be
// stale; entries of processes not asked about in a generation are dropped.
class ProcessCache {
public:
    void nextGeneration() { ++m_generation; }

    // ProcessInfo::liveStartTime(), once per generation.
    std::optional<quint64> liveStartTime(qint32 pid);
    // ProcessInfo::isOwnedByCurrentUser(), once per process; false when it is not alive.
    bool isOwnedByCurrentUser(qint32 pid);

    // /proc reads made since construction, for the benchmark.
    quint64 reads() const { return m_reads; }

private:
    struct Start {
        quint64 generation = 0;
        std::optional<quint64> time;
    };
    struct Owner {
        quint64 startTime = 0;
        quint64 generation = 0;
        bool ours = false;
    };
    void prune();

    quint64 m_generation = 1;
    quint64 m_prunedAt = 0;
    quint64 m_reads = 0;
    QHash<qint32, Start> m_starts;
    QHash<qint32, Owner> m_owners;
};
