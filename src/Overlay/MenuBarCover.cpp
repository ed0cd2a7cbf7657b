#include "MenuBarCover.h"

#include "platform/Platform.h"

#include <algorithm>

namespace {
MenuBarCover *s_shared = nullptr;

// Titles that name the desktop's own indicators, which stay in sight.
const QLatin1StringView keepVisibleWords[] = {
    QLatin1StringView("wi-fi"),
    QLatin1StringView("wifi"),
    QLatin1StringView("battery"),
    QLatin1StringView("clock"),
    QLatin1StringView("control center"),
    QLatin1StringView("search"),
    QLatin1StringView("spotlight"),
};
} // namespace

MenuBarCover &MenuBarCover::shared()
{
    if (!s_shared)
        s_shared = new MenuBarCover;
    return *s_shared;
}

void MenuBarCover::resetSharedForTesting() { delete std::exchange(s_shared, nullptr); }

void MenuBarCover::update(bool enabled, const QList<MenuBarItem> &items, const std::optional<platform::Rect> &avoid)
{
    removeAllWindows();
    if (!enabled)
        return;

    QList<platform::Rect> frames;
    for (const auto &item : items) {
        if (item.frame && shouldHide(item))
            frames.append(*item.frame);
    }
    QList<platform::Rect> covered = runs(frames, mergeGap);
    if (avoid)
        covered = subtracting(*avoid, covered);
    if (covered.isEmpty())
        return;

    auto &windows = platform::current().windows;
    const QList<platform::Rect> screens = windows.screenFrames();
    const double screenHeight = screens.isEmpty() ? 0.0 : screens.first().height;

    for (const auto &run : std::as_const(covered)) {
        platform::CoverWindowSettings settings;
        settings.contentRect = windowFrame(run, screenHeight);
        settings.effectFrame = platform::Rect(0, 0, settings.contentRect.width, settings.contentRect.height);
        platform::CoverWindowRef window = windows.createCoverWindow(settings);
        if (!window)
            continue;
        window->orderFrontRegardless();
        m_windows.append(std::move(window));
    }
}

void MenuBarCover::removeAllWindows()
{
    for (const auto &window : std::as_const(m_windows))
        window->orderOut();
    m_windows.clear();
}

bool MenuBarCover::shouldHide(const MenuBarItem &item)
{
    QString normalized = item.title.toLower();
    normalized.replace(QChar(0x2010), QLatin1Char('-'));
    normalized.replace(QChar(0x2011), QLatin1Char('-'));
    for (const auto &word : keepVisibleWords) {
        if (normalized.contains(word))
            return false;
    }
    return true;
}

QList<platform::Rect> MenuBarCover::runs(const QList<platform::Rect> &frames, double gap)
{
    QList<platform::Rect> sortedFrames = frames;
    std::stable_sort(sortedFrames.begin(), sortedFrames.end(),
        [](const platform::Rect &a, const platform::Rect &b) { return a.minX() < b.minX(); });

    QList<platform::Rect> result;
    for (const auto &frame : std::as_const(sortedFrames)) {
        // Against the run as it has grown, not the previous frame alone.
        if (!result.isEmpty() && frame.minX() <= result.last().maxX() + gap)
            result.last() = result.last().united(frame);
        else
            result.append(frame);
    }
    return result;
}

QList<platform::Rect> MenuBarCover::subtracting(const platform::Rect &avoid, const QList<platform::Rect> &runs)
{
    QList<platform::Rect> result;
    for (const auto &run : runs) {
        if (!run.intersects(avoid)) {
            result.append(run);
            continue;
        }
        const double height = run.maxY() - run.minY();
        if (run.minX() < avoid.minX())
            result.append(platform::Rect(run.minX(), run.minY(), avoid.minX() - run.minX(), height));
        if (avoid.maxX() < run.maxX())
            result.append(platform::Rect(avoid.maxX(), run.minY(), run.maxX() - avoid.maxX(), height));
    }
    return result;
}

platform::Rect MenuBarCover::windowFrame(const platform::Rect &rect, double screenHeight)
{
    return platform::Rect(
        rect.minX(), screenHeight - rect.maxY(), rect.maxX() - rect.minX(), rect.maxY() - rect.minY());
}
