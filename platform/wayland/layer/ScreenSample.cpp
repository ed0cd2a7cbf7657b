/*
 * Runs grim over one rectangle, collects the picture from its standard output and reduces it to
 * one colour. The constructor starts the process and returns; its exit, a failed start and the
 * timeout each end in finish(), where the first to arrive takes the callback and later ones find
 * it gone. The object has to live until then for an answer: destroying it earlier drops the
 * callback unheard.
 */
#include "ScreenSample.h"

#include <QHash>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

ScreenSample::ScreenSample(const QRect &rect, std::function<void(std::optional<quint32>)> done, QObject *parent)
    : QObject(parent)
    , m_done(std::move(done))
{
    const QString grim = QStandardPaths::findExecutable(QStringLiteral("grim"));
    if (grim.isEmpty() || !rect.isValid()) {
        // Put off to the event loop, so the callback cannot run before the constructor has
        // returned.
        QTimer::singleShot(0, this, [this] { finish(std::nullopt); });
        return;
    }
    m_process = new QProcess(this);
    m_process->setProgram(grim);
    // Numbers only: nothing from outside reaches the arguments.
    m_process->setArguments({QStringLiteral("-g"),
        QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()),
        QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        const QByteArray out = m_process->readAllStandardOutput();
        finish(code == 0 && status == QProcess::NormalExit ? borderColour(out) : std::nullopt);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(std::nullopt);
    });
    QTimer::singleShot(timeoutMs, this, [this] {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            finish(std::nullopt);
        }
    });
    m_process->start();
}

ScreenSample::~ScreenSample()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Ended without waiting for it: the process object goes once it is reaped.
        m_process->disconnect(this);
        // Left as a child, the process would be deleted with this object, and QProcess's
        // destructor waits for a running program to end.
        m_process->setParent(nullptr);
        QObject::connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
        m_process->kill();
    }
}

void ScreenSample::finish(std::optional<quint32> colour)
{
    if (!m_done)
        return;
    auto done = std::move(m_done);
    m_done = nullptr;
    done(colour);
}

std::optional<quint32> ScreenSample::borderColour(const QByteArray &data)
{
    const QImage image = QImage::fromData(data).convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    QHash<quint32, int> counts;
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A corner counts once: a 4x3 image gives 10 pixels, its 12 less the 2 inside.
            if (y != 0 && y != h - 1 && x != 0 && x != w - 1)
                continue;
            ++counts[image.pixel(x, y) & 0xffffffu];
        }
    }
    quint32 best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // QHash has no fixed order, so a tie goes to the lower value: 0x101010 and 0x202020 with
        // five pixels each give 0x101010.
        if (it.value() > bestCount || (it.value() == bestCount && it.key() < best)) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}
