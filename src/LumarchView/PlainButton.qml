import QtQuick

// A button that draws only its content; its help text shows as the view's
// tool tip. `contentItem` sits inside the paddings, `background` under it all.
Item {
    id: button
    property string helpText
    property Item contentItem: null
    property Item background: null
    property real padding: 0
    property real leftPadding: padding
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding
    readonly property bool hovered: mouse.containsMouse
    // Held down by the pointer, or by Space on a button that has the focus.
    readonly property bool down: mouse.pressed || keyDown
    property bool keyDown: false
    signal clicked

    implicitWidth: Math.max(background ? background.implicitWidth : 0,
                            (contentItem ? contentItem.implicitWidth : 0) + leftPadding + rightPadding)
    implicitHeight: Math.max(background ? background.implicitHeight : 0,
                             (contentItem ? contentItem.implicitHeight : 0) + topPadding + bottomPadding)

    // Set in place on assignment, or once built for those given at creation.
    function fitBackground() {
        if (!background)
            return
        background.parent = button
        background.z = -1
        background.x = 0
        background.y = 0
        background.width = Qt.binding(() => button.width)
        background.height = Qt.binding(() => button.height)
    }
    function fitContent() {
        if (!contentItem)
            return
        contentItem.parent = button
        contentItem.x = Qt.binding(() => button.leftPadding)
        contentItem.y = Qt.binding(() => button.topPadding)
        contentItem.width = Qt.binding(() => Math.max(0, button.width - button.leftPadding - button.rightPadding))
        contentItem.height = Qt.binding(() => Math.max(0, button.height - button.topPadding - button.bottomPadding))
    }
    onBackgroundChanged: fitBackground()
    onContentItemChanged: fitContent()
    Component.onCompleted: {
        fitBackground()
        fitContent()
    }
    onHoveredChanged: HelpTip.follow(button, hovered)
    onHelpTextChanged: HelpTip.follow(button, hovered)
    onVisibleChanged: HelpTip.follow(button, hovered)
    Component.onDestruction: HelpTip.follow(button, false)

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
