#pragma once

#include "IconMatch.h"
#include "SniItem.h"

#include "platform/Geometry.h"

#include <QDBusConnection>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class SniIcons;
class XConnection;

// Where a panel without an accessibility tree (mate-panel's notification area,
// Cinnamon's shell) shows each StatusNotifierItem: found by the item's own icon
// in what the screen shows of the panels. A look reads the icons and the
// screen without waiting, then tells `changed`; until then, and wherever the
// icon is not found beyond doubt, there is no frame.
class PixelFrames : public QObject {
    Q_OBJECT

public:
    struct Panel {
        quint32 window = 0;
        platform::Rect frame;
    };
    struct Placement {
        platform::Rect frame;
        quint32 window = 0; // the panel window that shows it; 0 for an edge strip without one
        platform::Rect bar; // that window's frame, or the strip
        bool operator==(const Placement &) const = default;
    };

    PixelFrames(XConnection *x, const QDBusConnection &bus, QObject *parent = nullptr);
    ~PixelFrames() override;

    // Where the item was found by the last look. Starts a look at `items` in
    // `panels` and the screen's edge strips outside the work area when none
    // stands since the last invalidate().
    // `items` and `panels` are asked only when a look starts: a refresh reads
    // every item's place, and a copy of the whole tray for each would cost
    // the square of its size.
    std::optional<Placement> placement(
        const QString &key, const std::function<QList<SniItem>()> &items, const std::function<QList<Panel>()> &panels);
    // The panels changed: the next read looks again. Until that look ends the
    // last placements stand.
    void invalidate();
    // A look is running, or the last one found places the next must confirm.
    bool isSettling() const;
    // Tells which items' pixmaps are not to be read (see SniIcons::setHeavyCheck).
    void setHeavyCheck(std::function<bool(const QString &key)> check);

    // The screen's edges that the work area leaves out (where Cinnamon's panel
    // is, with no window of its own), less those inside `panels`.
    static QList<platform::Rect> edgeStrips(
        const platform::Rect &screen, const platform::Rect &workArea, const QList<Panel> &panels);
    // The tray with as much of its bar on either side, along the bar, as the bar
    // is thick: what is read of a tray to tell the panel's colour.
    static platform::Rect aroundTray(const platform::Rect &tray, const platform::Rect &bar);
    // The sizes a panel of `thickness` pixels may draw its icons at.
    static QList<int> iconSizes(int thickness);

    // Panels animate their icons into place (Cinnamon slides them when an
    // item comes or goes): a place counts once two looks this far apart agree.
    static constexpr int settleMs = 250;
    // Looks in a row that may disagree before the panel counts as never still.
    static constexpr int maxRounds = 8;
    // Once still, looked at again this long after: Cinnamon draws a new item's
    // pixmap scaled at first and at its own size a few seconds later, and
    // tells nobody.
    static constexpr int confirmMs[] = {2000, 5000};
    // How long the matching runs before the event loop has its turn.
    static constexpr int sliceMs = 1;

Q_SIGNALS:
    void changed();
    // A look ended, whether or not it settled the places.
    void lookEnded();

private:
    struct Look;
    void startLook(const QList<SniItem> &items, const QList<Panel> &panels);
    // The look's areas: the tray windows in `panels`, or else the panels and the edge strips.
    void findAreas(const QList<Panel> &panels);
    void requestIcons(const QList<SniItem> &items);
    void readAreas();
    void finishLook();
    void matchSome();
    // The next slice of the look `generation`: at the loop's next turn, or
    // once a window of ours that awaits its first frame has drawn it.
    void matchLater(quint64 generation);
    void settle(const Look &look);
    static QHash<QString, Placement> foundIn(const Look &look);
    // The unfound items' last placements that the screen still shows as plain panel.
    void keepUnseen(const Look &look, QHash<QString, Placement> &placements) const;
    static bool stillPlain(const Placement &old, const QList<IconMatch::Region> &regions);
    // The same items at the same frames in the same windows.
    static bool samePlaces(const QHash<QString, Placement> &a, const QHash<QString, Placement> &b);
    // The item's icon at the sizes a panel `thickest` pixels thick may draw it:
    // made once an icon, and kept while the icon stands.
    IconMatch::Renderings renderings(Look &look, const QString &key);
    // One rendering looked for in one region, into the look's candidates.
    void search(Look &look, qsizetype region, const QImage &rendering);

    // One region's search for one rendering.
    struct Searched {
        QImage rendering;
        std::vector<IconMatch::Candidate> candidates; // in screen pixels
    };
    // What the searches in one region found. A later look at the same pixels
    // takes each as it stands; one at pixels changed in part (a new item, a
    // clock) searches again only the places the change reaches. Icons that
    // render alike (one icon in many items) are searched for once.
    struct RegionMemo {
        QImage image; // as matched (RGB32)
        QRgb background = 0;
        QPoint origin;
        QMultiHash<size_t, Searched> searched; // by a hash of the rendering's pixels
    };

    // What a look matched and what it found. Matching is a function of the
    // items' icons and the pixels alone, so a look that sees the very same
    // screen and icons (the looks that confirm a still tray) takes the result
    // as it stands: matching a wide panel costs milliseconds an item.
    struct Matched {
        QStringList keys;
        QList<qint64> icons; // QIcon::cacheKey() of each item's icon
        QList<QRect> areas;
        QList<QImage> images;
        QList<std::optional<IconMatch::Found>> found;
    };
    Matched matchedInputs(const Look &look) const;

    XConnection *m_x;
    SniIcons *m_icons;
    std::optional<Matched> m_matched;
    QList<RegionMemo> m_memo; // the last matched look's regions
    QHash<qint64, IconMatch::Renderings> m_rendered; // by QIcon::cacheKey(), at m_renderedFor
    int m_renderedFor = 0;
    QHash<QString, Placement> m_placements;
    std::optional<QHash<QString, Placement>> m_seen; // what the previous look found
    int m_rounds = 0;
    int m_confirmed = 0; // confirming looks done since the last change
    QTimer *m_again = nullptr;
    QList<SniItem> m_lastItems;
    QList<Panel> m_lastPanels;
    bool m_current = false;
    std::unique_ptr<Look> m_look;
    quint64 m_generation = 0;
    quint64 m_sliceToken = 0;
};
