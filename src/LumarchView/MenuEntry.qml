import QtQuick

// One entry of a PopupMenu.
Item {
    id: entry
    readonly property bool isEntry: true
    readonly property Item menu: parent ? parent.menu : null
    property string text
    readonly property alias label: label
    readonly property bool highlighted: menu !== null && menu.current === entry
    readonly property bool down: mouse.pressed
    signal triggered

    width: parent ? parent.width : implicitWidth
    implicitWidth: label.implicitWidth + 12
    implicitHeight: 25
    height: implicitHeight

    Rectangle {
        x: 1
        y: 1
        width: entry.width - 2
        height: entry.height - 2
        color: entry.down ? Style.menuPressed : entry.highlighted ? Style.menuHighlight : "transparent"
    }
    Text {
        id: label
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        width: entry.width - 12
        text: entry.text
        font: entry.menu ? entry.menu.font : Qt.application.font
        color: Style.menuText
        elide: Text.ElideRight
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onContainsMouseChanged: {
            if (containsMouse && entry.menu)
                entry.menu.current = entry
        }
        onClicked: entry.menu.trigger(entry)
    }
}
