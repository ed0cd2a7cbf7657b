import QtQuick

// A decimal count on a capsule.
Rectangle {
    property int count
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 2
    radius: height / 2
    color: Style.capsuleFill

    Text {
        id: label
        anchors.centerIn: parent
        text: count.toString()
        font: Style.caption2
        color: Style.tertiary
    }
    readonly property alias text: label.text
}
