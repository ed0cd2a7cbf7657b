#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

// Runs `work` soon after it is asked for (once the events queued with the ask
// are handled), then at most once per `intervalMs` while asks keep coming: a
// burst costs one run at its start and one per interval, the last after its
// end. Owned by `context`, which the runs need alive.
class Throttle {
public:
    Throttle(int intervalMs, QObject *context, std::function<void()> work)
        : m_context(context)
        , m_work(std::move(work))
    {
        m_pause.setSingleShot(true);
        m_pause.setInterval(intervalMs);
        QObject::connect(&m_pause, &QTimer::timeout, context, [this] {
            if (std::exchange(m_stale, false))
                run();
        });
    }
    Throttle(const Throttle &) = delete;
    Throttle &operator=(const Throttle &) = delete;

    void ask()
    {
        if (m_pause.isActive()) {
            m_stale = true;
            return;
        }
        if (std::exchange(m_scheduled, true))
            return;
        QTimer::singleShot(0, m_context, [this] {
            m_scheduled = false;
            run();
        });
    }

private:
    void run()
    {
        m_work();
        m_pause.start();
    }

    QObject *m_context;
    std::function<void()> m_work;
    QTimer m_pause;
    bool m_scheduled = false;
    bool m_stale = false; // asked for during the pause
};
