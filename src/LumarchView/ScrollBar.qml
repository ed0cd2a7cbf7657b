import QtQuick

// A vertical scroll bar over the right edge of `flickable`, shown while its
// content overflows. The handle follows the content and can be dragged; a
// press on the track brings the handle there.
Item {
    id: bar
    required property Flickable flickable
    readonly property real padding: 2
    readonly property real size: flickable.visibleArea.heightRatio
    readonly property real position: flickable.visibleArea.yPosition
    readonly property real availableHeight: height - 2 * padding
    // A handle no shorter than the bar is wide.
    readonly property real minimumSize: height > 0 ? width / height : 0
    readonly property real visualSize: Math.min(1, Math.max(size, minimumSize))
    readonly property real visualPosition: visualSize > size && size < 1
        ? Math.max(0, Math.min(1, position)) / (1 - size) * (1 - visualSize) : position
    readonly property bool pressed: drag.pressed

    visible: flickable.contentHeight > flickable.height + 0.5
    parent: flickable
    x: flickable.width - width
    y: 0
    width: handle.implicitWidth + 2 * padding
    height: flickable.height
    z: 1

    Rectangle {
        id: handle
        implicitWidth: 6
        x: bar.padding
        y: bar.padding + bar.visualPosition * bar.availableHeight
        width: implicitWidth
        height: bar.visualSize * bar.availableHeight
        radius: width / 2
        color: bar.pressed ? Style.scrollHandlePressed : Style.scrollHandle
        opacity: 0.75
    }

    MouseArea {
        id: drag
        anchors.fill: parent
        preventStealing: true
        // Where in the handle it was taken, as a fraction of the track.
        property real offset: 0
        function visualAt(y) {
            return (y - bar.padding) / bar.availableHeight
        }
        function moveTo(y) {
            const visual = Math.max(0, Math.min(visualAt(y) - offset, 1 - bar.visualSize))
            const position = bar.visualSize > bar.size ? visual / (1 - bar.visualSize) * (1 - bar.size) : visual
            flickable.contentY = position * flickable.contentHeight + flickable.originY
        }
        onPressed: mouse => offset = Math.max(0, Math.min(visualAt(mouse.y) - bar.visualPosition, bar.visualSize))
        onPositionChanged: mouse => moveTo(mouse.y)
        onReleased: mouse => moveTo(mouse.y)
    }
}
