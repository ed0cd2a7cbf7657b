#include "HeapTrim.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <malloc.h>

void HeapTrim::soon()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        auto *app = QCoreApplication::instance();
        if (!app)
            return;
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(quietMs);
        QObject::connect(timer, &QTimer::timeout, [] { ::malloc_trim(0); });
    }
    timer->start();
}
