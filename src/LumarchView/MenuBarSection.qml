import QtQuick
import QtQuick.Layouts

// Other applications' tray items: the count, then the permission request, the
// empty note or the tile grid, and while permitted the hide switch.
ColumnLayout {
    id: section
    objectName: "menuBarSection"
    required property QtObject backend
    spacing: 0

    readonly property bool showsRequest: !backend.authorized
    readonly property bool showsEmpty: backend.authorized && backend.itemCount === 0
    readonly property bool showsGrid: backend.authorized && backend.itemCount > 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        spacing: 6
        Text {
            objectName: "menuBarTitle"
            text: "MENU BAR"
            font: Style.caption2Semibold
            color: Style.secondary
        }
        Item { Layout.fillWidth: true }
        CountBadge {
            objectName: "menuBarCount"
            count: section.backend.itemCount
        }
    }

    ColumnLayout {
        objectName: "grantBlock"
        visible: section.showsRequest
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        spacing: 4
        Text {
            objectName: "grantText"
            Layout.fillWidth: true
            text: "Grant Accessibility to collect and open menu bar items."
            font: Style.caption
            color: Style.secondary
            wrapMode: Text.WordWrap
        }
        PlainButton {
            id: grantButton
            objectName: "grantButton"
            readonly property string text: "Grant Accessibility…"
            readonly property font font: Style.caption
            topPadding: 3
            bottomPadding: 3
            leftPadding: 8
            rightPadding: 8
            background: Rectangle {
                radius: 5
                color: grantButton.down ? Qt.darker(Style.accent, 1.15) : Style.accent
            }
            contentItem: Text {
                text: grantButton.text
                font: grantButton.font
                color: Style.palette.highlightedText
                horizontalAlignment: Text.AlignHCenter
            }
            onClicked: section.backend.grantAccessibility()
        }
    }

    Text {
        objectName: "noItemsText"
        visible: section.showsEmpty
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        text: "No menu bar items found"
        font: Style.caption
        color: Style.tertiary
    }

    // Adaptive columns: as many of at least 34 as fit, 6 apart, sharing the width.
    Grid {
        id: tileGrid
        objectName: "tileGrid"
        visible: section.showsGrid
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        readonly property int minimumColumnWidth: 34
        readonly property real availableWidth: section.width - 24
        columns: Math.max(1, Math.floor((availableWidth + columnSpacing) / (minimumColumnWidth + columnSpacing)))
        readonly property real columnWidth: (availableWidth - (columns - 1) * columnSpacing) / columns
        // The height follows the items: the positioner alone keeps the height of
        // the most rows it ever laid out when delegates go.
        readonly property int tileHeight: 32
        readonly property int rowCount: Math.ceil(section.backend.itemCount / columns)
        Layout.preferredHeight: rowCount > 0 ? rowCount * tileHeight + (rowCount - 1) * rowSpacing : 0
        columnSpacing: 6
        rowSpacing: 6

        Repeater {
            model: section.backend.items
            delegate: Item {
                required property int index
                required property string itemId
                required property string appName
                required property string title
                required property string helpText
                required property string iconSource
                required property bool iconTemplate
                width: tileGrid.columnWidth
                height: tile.implicitHeight
                MenuBarTile {
                    id: tile
                    anchors.horizontalCenter: parent.horizontalCenter
                    backend: section.backend
                    row: index
                    itemId: parent.itemId
                    helpText: parent.helpText
                    iconSource: parent.iconSource
                    iconTemplate: parent.iconTemplate
                }
            }
        }
    }

    ToggleSwitch {
        id: hideSwitch
        objectName: "hideSwitch"
        visible: section.backend.authorized
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 6
        helpText: "Best-effort: covers other apps' icons in the panel so they only live here. "
            + "Items named Wi-Fi, battery, clock, Control Center, search or Spotlight stay visible."
        text: "Hide items from the menu bar"
        font: Style.caption
        checked: section.backend.hideItems
        onClicked: section.backend.hideItems = !checked
    }
}
