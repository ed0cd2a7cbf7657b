import QtQuick

// One tray item: its image on a rounded square; a press presses the real item.
PlainButton {
    id: tile
    objectName: "menuBarTile"
    required property QtObject backend
    property int row
    property string itemId
    property string iconSource
    property bool iconTemplate

    padding: 6
    contentItem: Item {
        implicitWidth: 20
        implicitHeight: 20
        IconImage {
            anchors.centerIn: parent
            width: 20
            height: 20
            iconSource: tile.iconSource
            template_: tile.iconTemplate
        }
    }
    background: Rectangle {
        radius: 6
        color: tile.down ? Style.secondaryFill(0.24) : Style.tileFill
    }
    onClicked: backend.pressItem(row)
}
