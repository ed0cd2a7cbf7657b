#include "IconMatch.h"

#include <QHash>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// After this many samples, a place that looks more like the panel's plain
// background than like the icon is given up.
constexpr std::array<size_t, 3> checkpoints = {3, 15, 63};

// One pixel of an icon drawn over the panel's background, as the panel would show it.
struct Sample {
    int dx, dy;
    qsizetype offset; // dy lines and dx pixels into the image, once the image is known
    int r, g, b;
    int weight; // 1..4: transparent pixels say "background here", opaque ones more
};

struct Template {
    int size = 0;
    std::vector<Sample> samples;
    // How far the first n samples differ from the background, for n at each checkpoint.
    std::array<qint64, 3> telling{};
    qint64 totalWeight = 0;
    double contrast = 0;
};

Template makeTemplate(const QImage &rendering, QRgb background)
{
    Template t;
    const QImage image = rendering.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || image.width() != image.height())
        return t;
    t.size = image.width();
    const int br = qRed(background), bg = qGreen(background), bb = qBlue(background);
    qint64 contrast = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            Sample s{x, y, 0, (qRed(p) * a + br * (255 - a)) / 255, (qGreen(p) * a + bg * (255 - a)) / 255,
                (qBlue(p) * a + bb * (255 - a)) / 255, 1 + (a * 3 + 127) / 255};
            t.totalWeight += s.weight;
            contrast += qint64(s.weight) * (std::abs(s.r - br) + std::abs(s.g - bg) + std::abs(s.b - bb));
            t.samples.push_back(s);
        }
    }
    if (t.totalWeight == 0)
        return t;
    t.contrast = double(contrast) / (3.0 * double(t.totalWeight));
    // The pixels that differ most from the background first: a wrong place
    // shows itself within the first few.
    std::stable_sort(t.samples.begin(), t.samples.end(), [&](const Sample &a, const Sample &b) {
        const int da = a.weight * (std::abs(a.r - br) + std::abs(a.g - bg) + std::abs(a.b - bb));
        const int db = b.weight * (std::abs(b.r - br) + std::abs(b.g - bg) + std::abs(b.b - bb));
        return da > db;
    });
    qint64 sum = 0;
    for (size_t i = 0; i < t.samples.size(); ++i) {
        const Sample &s = t.samples[i];
        sum += qint64(s.weight) * (std::abs(s.r - br) + std::abs(s.g - bg) + std::abs(s.b - bb));
        for (size_t c = 0; c < checkpoints.size(); ++c) {
            if (i == checkpoints[c])
                t.telling[c] = sum;
        }
    }
    return t;
}

using Candidate = IconMatch::Candidate;

// The mean difference at `at` (the first pixel of the place in `pixels`), or a
// value above `limit` as soon as it is sure to exceed it. `budget` is the sum
// of differences that `limit` allows.
double scoreAt(const QRgb *at, const Template &t, double limit, qint64 budget)
{
    qint64 sum = 0;
    const size_t n = t.samples.size();
    const Sample *samples = t.samples.data();
    size_t i = 0;
    // Between checkpoints only the budget is watched.
    for (size_t c = 0; c <= checkpoints.size(); ++c) {
        const size_t end = c < checkpoints.size() ? std::min(n, checkpoints[c] + 1) : n;
        for (; i < end; ++i) {
            const Sample &s = samples[i];
            const QRgb p = at[s.offset];
            sum += qint64(s.weight) * (std::abs(qRed(p) - s.r) + std::abs(qGreen(p) - s.g) + std::abs(qBlue(p) - s.b));
            if (sum > budget)
                return limit + 1;
        }
        // The most telling pixels come first: where they differ from the icon
        // nearly as much as the background does, this is no place of it.
        if (c < checkpoints.size() && i == checkpoints[c] + 1 && sum * 5 > t.telling[c] * 3)
            return limit + 1;
    }
    return double(sum) / (3.0 * double(t.totalWeight));
}

bool samePlace(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    if (common.isEmpty())
        return false;
    const qint64 smaller = std::min(qint64(a.width()) * a.height(), qint64(b.width()) * b.height());
    return qint64(common.width()) * common.height() * 4 >= smaller;
}

} // namespace

QRgb IconMatch::background(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int n = ++counts[line[x] | 0xff000000u];
            if (n > bestCount) {
                bestCount = n;
                best = line[x] | 0xff000000u;
            }
        }
    }
    return best;
}

bool IconMatch::isPlain(const QImage &image, const QRect &area)
{
    const QRect a = area.intersected(image.rect());
    if (a.isEmpty() || a != area)
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const bool horizontal = a.width() >= a.height();
    const int lines = horizontal ? a.height() : a.width();
    const int length = horizontal ? a.width() : a.height();
    constexpr int step = 6; // a gradient moves by less between neighbours
    for (int l = 0; l < lines; ++l) {
        QRgb previous = 0;
        for (int i = 0; i < length; ++i) {
            const int x = a.x() + (horizontal ? i : l), y = a.y() + (horizontal ? l : i);
            const QRgb p = reinterpret_cast<const QRgb *>(rgb.constScanLine(y))[x];
            if (i > 0
                && (std::abs(qRed(p) - qRed(previous)) > step || std::abs(qGreen(p) - qGreen(previous)) > step
                    || std::abs(qBlue(p) - qBlue(previous)) > step))
                return false;
            previous = p;
        }
    }
    return true;
}

IconMatch::Prepared IconMatch::prepare(const QList<Region> &regions)
{
    Prepared prepared;
    for (const Region &r : regions) {
        prepared.images.append(r.image.convertToFormat(QImage::Format_RGB32));
        prepared.backgrounds.append(r.background.value_or(background(prepared.images.last())));
        prepared.origins.append(r.origin);
    }
    return prepared;
}

void IconMatch::collect(const Prepared &regions, const QImage &rendering, std::vector<Candidate> &candidates)
{
    for (qsizetype ri = 0; ri < regions.images.size(); ++ri)
        collect(regions, ri, rendering, candidates);
}

void IconMatch::collect(const Prepared &regions, qsizetype ri, const QImage &rendering,
    std::vector<Candidate> &candidates, const QRect &within)
{
    const QImage &image = regions.images.at(ri);
    const int thickness = std::min(image.width(), image.height());
    if (rendering.width() < minSize || rendering.width() > std::min(thickness, int(maxSize)))
        return;
    Template t = makeTemplate(rendering, regions.backgrounds.at(ri));
    if (t.size == 0 || t.contrast < minContrast)
        return;
    const qsizetype stride = image.bytesPerLine() / 4;
    for (Sample &sample : t.samples)
        sample.offset = qsizetype(sample.dy) * stride + sample.dx;
    const auto *pixels = reinterpret_cast<const QRgb *>(image.constBits());
    // Every place closer than this is kept, to see whether the best one stands alone.
    const double limit = std::min(acceptScore * 2, t.contrast * 0.8);
    const qint64 budget = qint64(limit * 3.0 * double(t.totalWeight));
    // The places, by their top left corner, whose square meets `within`.
    int x0 = 0, y0 = 0, x1 = image.width() - t.size, y1 = image.height() - t.size;
    if (within.isValid()) {
        x0 = std::max(x0, within.left() - t.size + 1);
        y0 = std::max(y0, within.top() - t.size + 1);
        x1 = std::min(x1, within.right());
        y1 = std::min(y1, within.bottom());
    }
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double s = scoreAt(pixels + qsizetype(y) * stride + x, t, limit, budget);
            if (s <= limit)
                candidates.push_back({QRect(regions.origins.at(ri) + QPoint(x, y), QSize(t.size, t.size)), int(ri), s});
        }
    }
}

QRect IconMatch::changedArea(const QImage &before, const QImage &after)
{
    if (before.size() != after.size())
        return after.rect();
    const QImage a = before.convertToFormat(QImage::Format_RGB32), b = after.convertToFormat(QImage::Format_RGB32);
    int left = a.width(), right = -1, top = a.height(), bottom = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        int first = 0;
        while (first < a.width() && (la[first] | 0xff000000u) == (lb[first] | 0xff000000u))
            ++first;
        if (first == a.width())
            continue;
        int last = a.width() - 1;
        while ((la[last] | 0xff000000u) == (lb[last] | 0xff000000u))
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

std::optional<IconMatch::Found> IconMatch::decide(const std::vector<Candidate> &candidates)
{
    if (candidates.empty())
        return std::nullopt;
    const double lowest
        = std::min_element(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
              return a.score < b.score;
          })->score;
    if (lowest > acceptScore)
        return std::nullopt;
    // Of the places about as good as the best, the largest: a smaller
    // rendering fits inside a drawn icon of plain areas as well.
    const Candidate *best = nullptr;
    for (const Candidate &c : candidates) {
        if (c.score > lowest + 2)
            continue;
        if (!best || c.frame.width() > best->frame.width()
            || (c.frame.width() == best->frame.width() && c.score < best->score))
            best = &c;
    }
    // Another place that shows the icon, or nearly as well as the best:
    // which one is the item is a guess (a window list shows the same icon).
    const double rival = std::max(acceptScore, best->score + std::max(6.0, best->score * 0.5));
    const bool ambiguous = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate &c) {
        return c.score <= rival && !samePlace(c.frame, best->frame)
            && !best->frame.adjusted(-2, -2, 2, 2).contains(c.frame);
    });
    if (ambiguous)
        return std::nullopt;
    return Found{best->frame, best->region, best->score};
}

QImage IconMatch::rendering(const QIcon &icon, int size)
{
    if (size <= 0)
        return {};
    // Exactly the size asked: QIcon gives a smaller pixmap when it has no larger one.
    QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    if (image.isNull())
        return {};
    if (image.size() != QSize(size, size))
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.width() == image.height())
        return image;
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter p(&square);
    p.drawImage((size - image.width()) / 2, (size - image.height()) / 2, image);
    p.end();
    return square;
}

std::optional<IconMatch::Found> IconMatch::findOne(const Prepared &regions, const Renderings &renderings)
{
    std::vector<Candidate> candidates;
    for (const QImage &rendering : renderings)
        collect(regions, rendering, candidates);
    return decide(candidates);
}

void IconMatch::dropShared(QList<std::optional<Found>> &found)
{
    // Two items in one place: neither is known to be there.
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (!found.at(i))
            continue;
        bool shared = false;
        for (qsizetype j = 0; j < found.size(); ++j) {
            if (j != i && found.at(j) && samePlace(found.at(i)->frame, found.at(j)->frame))
                shared = true;
        }
        if (shared) {
            for (qsizetype j = i + 1; j < found.size(); ++j) {
                if (found.at(j) && samePlace(found.at(i)->frame, found.at(j)->frame))
                    found[j].reset();
            }
            found[i].reset();
        }
    }
}

QList<std::optional<IconMatch::Found>> IconMatch::find(const QList<Region> &regions, const QList<Renderings> &icons)
{
    const Prepared prepared = prepare(regions);
    QList<std::optional<Found>> found;
    found.reserve(icons.size());
    for (const Renderings &renderings : icons)
        found.append(findOne(prepared, renderings));
    dropShared(found);
    return found;
}
