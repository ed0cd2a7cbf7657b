#pragma once

#include "platform/MainQueue.h"

#include <QList>
#include <functional>

// The main queue on a virtual clock: nothing runs until the test says so, and a
// delay costs no real time. Tasks run by due time, then in the order they were added.
class FakeMainQueue : public platform::MainQueue {
public:
    void async(std::function<void()> task) override;
    void asyncAfter(double seconds, std::function<void()> task) override;

    double now() const { return m_now; }
    int pendingCount() const { return int(m_tasks.size()); }
    // Due times of the waiting tasks, in the order they will run.
    QList<double> pendingDueTimes() const;

    // Runs every task due now, also those they add that are due now. Returns how many ran.
    int runUntilIdle();
    // Moves the clock forward, running tasks as they come due, in order. Returns how many ran.
    int advance(double seconds);

private:
    struct Task {
        double due;
        quint64 sequence;
        std::function<void()> run;
    };
    bool runNextDueBy(double time);
    void insert(double due, std::function<void()> task);

    double m_now = 0;
    quint64 m_sequence = 0;
    QList<Task> m_tasks; // kept ordered by (due, sequence)
};
