pragma Singleton
import QtQuick

// The text styles, foreground styles and fills every view uses, in one place.
QtObject {
    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }

    readonly property color background: palette.window
    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.62)
    readonly property color tertiary: Qt.rgba(primary.r, primary.g, primary.b, 0.42)
    readonly property color accent: palette.highlight
    readonly property color separator: Qt.rgba(primary.r, primary.g, primary.b, 0.14)

    // The secondary colour at an opacity, for capsules and tile backgrounds.
    function secondaryFill(opacity) {
        return Qt.rgba(secondary.r, secondary.g, secondary.b, secondary.a * opacity)
    }
    readonly property color capsuleFill: secondaryFill(0.15)
    readonly property color tileFill: secondaryFill(0.12)

    // The row menu, the tool tip and the scroll bar have one light look,
    // whatever the desktop's colours.
    readonly property color menuFill: "#ffffff"
    readonly property color menuBorder: "#353637"
    readonly property color menuText: "#26282a"
    readonly property color menuHighlight: "#f6f6f6"
    readonly property color menuPressed: "#e4e4e4"
    readonly property color menuSeparator: "#bdbdbd"
    readonly property color toolTipFill: "#ffffff"
    readonly property color toolTipBorder: "#353637"
    readonly property color toolTipText: "#000000"
    readonly property color scrollHandle: "#bdbdbd"
    readonly property color scrollHandlePressed: "#353637"

    readonly property font headline: Qt.font({ pixelSize: 13, weight: Font.DemiBold })
    readonly property font body: Qt.font({ pixelSize: 13 })
    readonly property font caption: Qt.font({ pixelSize: 11 })
    readonly property font caption2: Qt.font({ pixelSize: 10 })
    readonly property font caption2Semibold: Qt.font({ pixelSize: 10, weight: Font.DemiBold })
    readonly property font rowName: Qt.font({ pixelSize: 12 })

    // Symbol images sized like the text they stand beside.
    readonly property int headlineSymbol: 15
    readonly property int caption2Symbol: 9
    readonly property int captionSymbol: 12
}
