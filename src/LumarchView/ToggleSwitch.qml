import QtQuick

// A switch with its label on the right. A click only asks: the owner sets
// `checked` (through a binding to what it stores), so the switch always shows
// what holds.
Item {
    id: control
    property string text
    property string helpText
    property font font
    property bool checked: false
    property real spacing: 6
    readonly property bool hovered: mouse.containsMouse
    readonly property bool down: mouse.pressed
    readonly property Item indicator: track
    signal clicked

    implicitWidth: label.implicitWidth
    implicitHeight: Math.max(label.implicitHeight, track.implicitHeight)

    onHoveredChanged: HelpTip.follow(control, hovered)
    onVisibleChanged: HelpTip.follow(control, hovered)
    Component.onDestruction: HelpTip.follow(control, false)

    Rectangle {
        id: track
        implicitWidth: 26
        implicitHeight: 15
        width: implicitWidth
        height: implicitHeight
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? Style.accent : Style.secondaryFill(0.35)
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4
            height: width
            radius: width / 2
            color: "white"
        }
    }
    Text {
        id: label
        width: control.width
        height: control.height
        leftPadding: track.width + control.spacing
        text: control.text
        font: control.font
        color: Style.primary
        verticalAlignment: Text.AlignVCenter
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: control.clicked()
    }
}
