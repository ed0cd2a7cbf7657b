// The throttle that keeps a burst of asks to a run at its start and one per
// interval after it.

#include "Common/Throttle.h"

#include <QTest>

class TestThrottle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void burstRunsOnceThenOncePerPause()
    {
        QObject context;
        int runs = 0;
        Throttle throttle(200, &context, [&] { ++runs; });

        // Not inside the ask: once the events queued with it are handled.
        for (int i = 0; i < 10; ++i)
            throttle.ask();
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);

        // Asks during the pause that follows come as one run when it ends.
        for (int i = 0; i < 10; ++i)
            throttle.ask();
        QCOMPARE(runs, 1);
        QTRY_COMPARE(runs, 2);
    }

    void noRunOnceTheContextIsGone()
    {
        int runs = 0;
        {
            QObject context;
            Throttle throttle(200, &context, [&] { ++runs; });
            throttle.ask();
        }
        // A run that was still to come must not reach the gone context.
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
    }
};

QTEST_GUILESS_MAIN(TestThrottle)
#include "tst_throttle.moc"
