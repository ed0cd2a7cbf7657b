import QtQuick

// A line between entries of a PopupMenu.
Item {
    width: parent ? parent.width : implicitWidth
    implicitWidth: 0
    implicitHeight: 7
    height: implicitHeight
    Rectangle {
        x: 2
        y: 3
        width: parent.width - 4
        height: 1
        color: Style.menuSeparator
    }
}
