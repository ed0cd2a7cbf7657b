#pragma once

#include <QObject>
#include <QRect>
#include <functional>
#include <optional>

class QProcess;

// Reads what the screen shows in a rectangle of the layout, without waiting:
// grim, the screenshot tool of wlroots compositors, writes it and the answer
// comes when it ends. No answer (no grim, no screencopy, a timeout) is an
// absent colour.
class ScreenSample : public QObject {
    Q_OBJECT

public:
    static constexpr int timeoutMs = 2000;

    // Calls `done` once with the commonest colour on the border of `rect`
    // (the background between and around the icons there), 0xRRGGBB.
    ScreenSample(const QRect &rect, std::function<void(std::optional<quint32>)> done, QObject *parent = nullptr);
    ~ScreenSample() override;

    // The most common pixel on the border of a PPM or PNG image; absent when it cannot be read.
    static std::optional<quint32> borderColour(const QByteArray &image);

private:
    void finish(std::optional<quint32> colour);

    QProcess *m_process = nullptr;
    std::function<void(std::optional<quint32>)> m_done;
};
