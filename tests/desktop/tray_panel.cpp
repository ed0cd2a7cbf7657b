// Tray items with one of the panels that run as their own kind of desktop,
// built once per panel (tests/CMakeLists.txt names them): only the tray's icons
// listed, their frames, a cover over an icon and presses that reach the
// applications. Where the panel hosts StatusNotifierItems too (MATE's
// notification area applet, Cinnamon with xapp-sn-watcher), CopyQ is one, and
// its frame comes from its icon's pixels, as the panel has no accessibility tree.
//
//   LUMARCH_PANEL      the session's panel: mate, cinnamon, budgie, icewm, fluxbox, i3, awesome, xmobar
//   LUMARCH_PANEL_SNI  1 where the panel hosts StatusNotifierItems

#include "PanelChecks.h"

#include <QApplication>

using namespace traytest;

class TestTrayPanel : public QObject {
    Q_OBJECT
    PanelChecks c;
    const QString panel = QStringLiteral(LUMARCH_PANEL);

private Q_SLOTS:
    void initTestCase() { QVERIFY(c.start(panel, {QStringLiteral("yad"), QStringLiteral("copyq")})); }
    void onlyTrayApps() { c.onlyTrayApps({QStringLiteral("yad"), QStringLiteral("copyq")}); }
    void xembedFrame() { c.xembedFrame(); }
    void copyqKind()
    {
        c.itemKind(
            QStringLiteral("copyq"), LUMARCH_PANEL_SNI ? TrayElement::Kind::SniItem : TrayElement::Kind::XEmbedItem);
    }
    void pressXEmbed()
    {
        // Cinnamon takes no clicks for a while after start: pressed again until one arrives.
        if (panel == QLatin1String("cinnamon"))
            c.pressXEmbedOnceReady();
        else
            c.pressXEmbed();
    }
    void coverOverIcon() { c.coverOverIcon(); }
    void coverOverRun() { c.coverOverRun(); }
#if LUMARCH_PANEL_SNI
    void copyqPixelFrame() { c.sniPixelFrame(QStringLiteral("copyq")); }
    void coverOverCopyq() { c.coverOverIcon(QStringLiteral("copyq")); }
    void pressCopyq() { c.pressCopyq(); }
    // Last: under Cinnamon their test peers stay in the tray (PanelChecks::endPeer).
    void colourItem() { c.colourItem(); }
    void pressSni() { c.pressSni(); }
#endif
};

QTEST_MAIN(TestTrayPanel)
#include "tray_panel.moc"
