#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <optional>
#include <vector>

// Finds tray icons in a panel's pixels, for panels that draw StatusNotifierItems
// themselves and tell nobody where (mate-panel's notification area, Cinnamon's
// shell): each item's own icon, drawn at the sizes the panel may use, is looked
// for in the panel's image. A place is taken only when it is the one place that
// shows the icon; anything less certain is no place at all.
class IconMatch {
public:
    // A part of the screen and where it lies.
    struct Region {
        QImage image;
        QPoint origin;
        // The panel's colour where the region alone may not show it: in a
        // tray of two flat icons, the icons' colour can outnumber the panel's.
        std::optional<QRgb> background;
    };
    // One item's icon at each size the panel may draw it (any format; alpha counts).
    using Renderings = QList<QImage>;
    // The icon as a panel draws it in a square of `size`: scaled to fit with its
    // aspect kept, and centred on a clear square when it is not square itself, as
    // Qt's and GTK's buttons place it (lxqt-panel's items for XEmbed icons are
    // 92×128 pictures, for one). Null when the icon has no picture.
    static QImage rendering(const QIcon &icon, int size);
    struct Found {
        QRect frame; // screen pixels
        int region = -1;
        double score = 0; // the mean difference per channel, 0..255
    };

    // How far a drawn icon may differ from ours, per channel on average: panels
    // scale icons with filters of their own and blend them over their background.
    static constexpr double acceptScore = 24;
    // Icons too close to the panel's background (an empty image, or one in
    // the panel's own colour) are not looked for. A bare stretch of panel
    // scores an icon's whole contrast, above the 0.8 of it a place must beat,
    // so a light icon on a light panel can still be looked for: qlipper's
    // clipboard on mate-panel's default background is 22.6.
    static constexpr double minContrast = 12;
    // Sizes looked for: from this up to the region's thickness.
    static constexpr int minSize = 12;
    static constexpr int maxSize = 64;

    // For each item, where its icon is, when exactly one place in all the
    // regions shows it clearly; absent otherwise. Items found at the same place
    // (twins, or one icon in two items) are all absent.
    static QList<std::optional<Found>> find(const QList<Region> &regions, const QList<Renderings> &icons);

    // The same in steps, so that a caller can spread many items over several
    // turns of its event loop: the regions made ready once, then each item,
    // then the items found at one place dropped.
    struct Prepared {
        QList<QImage> images; // RGB32
        QList<QRgb> backgrounds;
        QList<QPoint> origins;
    };
    static Prepared prepare(const QList<Region> &regions);
    static std::optional<Found> findOne(const Prepared &regions, const Renderings &renderings);
    // findOne in smaller steps still: the places where one rendering may be,
    // gathered over an item's renderings, then the one place decided.
    struct Candidate {
        QRect frame; // screen pixels
        int region = 0;
        double score = 0;
    };
    static void collect(const Prepared &regions, const QImage &rendering, std::vector<Candidate> &candidates);
    // The same in one region, and only at the places whose square meets
    // `within` (pixels of that region's image) when it is given: the places
    // that a change of the panel's pixels there can have changed.
    static void collect(const Prepared &regions, qsizetype region, const QImage &rendering,
        std::vector<Candidate> &candidates, const QRect &within = QRect());
    // The smallest rectangle that holds every pixel in which two images of one
    // size differ (empty when they are the same), or the whole of `after`
    // when their sizes differ.
    static QRect changedArea(const QImage &before, const QImage &after);
    static std::optional<Found> decide(const std::vector<Candidate> &candidates);
    static void dropShared(QList<std::optional<Found>> &found);

    // The colour most of the image shows: a panel's background.
    static QRgb background(const QImage &image);
    // Whether `area` of `image` shows nothing but its background carried along
    // each line (what a cover over an icon shows): every line, along the longer
    // side of `area`, changes only by small steps.
    static bool isPlain(const QImage &image, const QRect &area);
};
