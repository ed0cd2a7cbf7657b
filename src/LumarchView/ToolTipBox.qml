import QtQuick

// The tool tip of the item HelpTip follows, drawn over the view 700 ms after
// the pointer came to rest on it and gone as it leaves: above the item and
// centred on it, below it where there is no room above, always inside the view.
Rectangle {
    id: tip
    objectName: "toolTip"
    readonly property real margin: 6
    readonly property real padding: 6
    readonly property Item target: HelpTip.target
    property bool shown: false

    visible: shown && target !== null
    z: 100
    width: Math.min(label.implicitWidth + 2 * padding, parent.width - 2 * margin)
    height: label.implicitHeight + 2 * padding
    color: Style.toolTipFill
    border.color: Style.toolTipBorder

    onTargetChanged: {
        shown = false
        if (target)
            delay.restart()
        else
            delay.stop()
    }

    Timer {
        id: delay
        interval: 700
        onTriggered: {
            tip.place()
            tip.shown = true
        }
    }

    function place() {
        if (!target)
            return
        const at = target.mapToItem(parent, 0, 0)
        const view = parent
        x = Math.max(margin, Math.min(at.x + (target.width - width) / 2, view.width - margin - width))
        let top = at.y - height - 3
        if (top < margin)
            top = at.y + target.height + 3
        y = Math.max(margin, Math.min(top, view.height - margin - height))
    }

    Text {
        id: label
        objectName: "toolTipText"
        x: tip.padding
        y: tip.padding
        width: tip.width - 2 * tip.padding
        text: HelpTip.text
        wrapMode: Text.Wrap
        color: Style.toolTipText
    }
}
