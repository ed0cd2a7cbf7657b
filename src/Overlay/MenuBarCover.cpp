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

// The pointer is cleared as the object is deleted, so the next shared() builds a fresh one;
// references taken earlier must not be used afterwards.
void MenuBarCover::resetSharedForTesting() { delete std::exchange(s_shared, nullptr); }

void MenuBarCover::update(bool enabled, const QList<MenuBarItem> &items, const std::optional<platform::Rect> &avoid)
{
    if (!enabled) {
        removeAllWindows();
        return;
    }

    const QList<platform::Rect> covered = coverRuns(items, avoid, mergeGap);
    auto &windows = platform::current().windows;
    const QList<platform::Rect> screens = windows.screenFrames();
    const double screenHeight = screens.isEmpty() ? 0.0 : screens.first().height;

    // A cover whose window would be made the same stays as it is: an icon
    // redrawn or a refresh that changes nothing leaves the covers alone, and
    // the screen is not read again under them.
    QList<Laid> old = std::exchange(m_windows, {});
    QList<Laid> kept;
    for (const auto &run : std::as_const(covered)) {
        platform::CoverWindowSettings settings;
        settings.contentRect = windowFrame(run, screenHeight);
        settings.effectFrame = platform::Rect(0, 0, settings.contentRect.width, settings.contentRect.height);
        const auto same = std::find_if(old.begin(), old.end(), [&](const Laid &l) { return l.settings == settings; });
        if (same != old.end()) {
            kept.append(std::move(*same));
            old.erase(same);
            continue;
        }
        // A new or moved run: its cover goes up before those it replaces come
        // down, so the icons never show between the two.
        platform::CoverWindowRef window = windows.createCoverWindow(settings);
        if (!window)
            continue;
        window->orderFrontRegardless();
        kept.append({settings, std::move(window)});
    }
    for (const auto &gone : std::as_const(old))
        gone.window->orderOut();
    old.clear();
    m_windows = std::move(kept);
}

void MenuBarCover::removeAllWindows()
{
    for (const auto &laid : std::as_const(m_windows))
        laid.window->orderOut();
    m_windows.clear();
}

bool MenuBarCover::shouldHide(const MenuBarItem &item)
{
    // A substring match, so longer titles that contain a word stay in sight too. The words must be
    // spelled in the form normalizedTitle produces.
    const QString normalized = normalizedTitle(item.title);
    for (const auto &word : keepVisibleWords) {
        if (normalized.contains(word))
            return false;
    }
    return true;
}

QList<platform::Rect> MenuBarCover::runs(const QList<platform::Rect> &frames, double gap)
{
    QList<platform::Rect> sortedFrames = frames;
    // Merging looks at the last run only, which works because the frames arrive in order of their
    // left edge. With a gap of 6, 0..10 and 15..25 become 0..25, since 15 <= 16; a frame starting
    // at 32 then opens a new run.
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
        // Up to two full-height pieces remain: a run 0..100 with 40..60 avoided leaves 0..40 and
        // 60..100, and one wholly inside the avoided span leaves nothing.
        const double height = run.maxY() - run.minY();
        if (run.minX() < avoid.minX())
            result.append(platform::Rect(run.minX(), run.minY(), avoid.minX() - run.minX(), height));
        if (avoid.maxX() < run.maxX())
            result.append(platform::Rect(avoid.maxX(), run.minY(), run.maxX() - avoid.maxX(), height));
    }
    return result;
}

QList<platform::Rect> MenuBarCover::coverRuns(
    const QList<MenuBarItem> &items, const std::optional<platform::Rect> &avoid, double gap)
{
    struct Bar {
        std::optional<platform::Rect> frame;
        QList<platform::Rect> frames;
    };
    QList<Bar> bars;
    for (const auto &item : items) {
        if (!item.frame || !shouldHide(item))
            continue;
        // Two absent bars compare equal, which is what gathers the items of unknown bar into one
        // group.
        auto it = std::find_if(bars.begin(), bars.end(), [&](const Bar &b) { return b.frame == item.bar; });
        if (it == bars.end())
            it = bars.insert(bars.end(), Bar{item.bar, {}});
        it->frames.append(*item.frame);
    }

    // A vertical bar takes the same arithmetic with x and y swapped.
    auto swapped = [](const platform::Rect &r) { return platform::Rect(r.y, r.x, r.height, r.width); };
    auto swappedAll = [&](QList<platform::Rect> list) {
        for (auto &r : list)
            r = swapped(r);
        return list;
    };
    QList<platform::Rect> result;
    for (const Bar &bar : std::as_const(bars)) {
        const bool vertical = bar.frame && bar.frame->height > bar.frame->width;
        // Swapping is its own inverse: (0, 100, 40, 24) becomes (100, 0, 24, 40) and the same call
        // restores it.
        QList<platform::Rect> barRuns = runs(vertical ? swappedAll(bar.frames) : bar.frames, gap);
        if (avoid) {
            // The centre decides, so an avoided area that sticks out slightly over the bar's edge
            // still belongs to it.
            const double cx = avoid->x + avoid->width / 2, cy = avoid->y + avoid->height / 2;
            const bool inThisBar = !bar.frame
                || (cx >= bar.frame->minX() && cx <= bar.frame->maxX() && cy >= bar.frame->minY()
                    && cy <= bar.frame->maxY());
            if (inThisBar)
                barRuns = subtracting(vertical ? swapped(*avoid) : *avoid, barRuns);
        }
        for (platform::Rect run : std::as_const(barRuns)) {
            // Must be swapped back before clipping, as the bar's frame was never swapped.
            if (vertical)
                run = swapped(run);
            if (bar.frame) {
                // In a bar spanning 0..1000, a run 990..1010 is cut to 990..1000. A run with no
                // width or height left is dropped, so no empty window is requested.
                const double l = std::max(run.minX(), bar.frame->minX()), r = std::min(run.maxX(), bar.frame->maxX());
                const double t = std::max(run.minY(), bar.frame->minY()), b = std::min(run.maxY(), bar.frame->maxY());
                if (r <= l || b <= t)
                    continue;
                run = platform::Rect(l, t, r - l, b - t);
            }
            result.append(run);
        }
    }
    return result;
}

platform::Rect MenuBarCover::windowFrame(const platform::Rect &rect, double screenHeight)
{
    // The bottom edge becomes the origin: on a screen 1000 high, a rectangle at y 970 with height
    // 30 lands at 0.
    return platform::Rect(
        rect.minX(), screenHeight - rect.maxY(), rect.maxX() - rect.minX(), rect.maxY() - rect.minY());
}
