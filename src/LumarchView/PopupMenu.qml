import QtQuick

// A menu drawn over the view, at a point and kept inside it: MenuEntry and
// MenuSeparator children. While open it covers the whole view: a press outside
// the menu only closes it, and it takes the keys (Up, Down, Return, Enter,
// Space and Escape).
FocusScope {
    id: layer
    default property alias entries: column.data
    property font font
    // The entry under the pointer or chosen with the arrow keys.
    property Item current: null
    readonly property Item panel: box

    anchors.fill: parent
    visible: false
    z: 50

    function popup(at) {
        current = null
        visible = true
        // At the point, or to its left and above it where there is no room.
        const px = at.x + box.width > width ? at.x - box.width : at.x
        const py = at.y + box.height > height ? at.y - box.height : at.y
        box.x = Math.max(0, Math.min(px, width - box.width))
        box.y = Math.max(0, Math.min(py, height - box.height))
        forceActiveFocus()
    }
    function close() {
        visible = false
        current = null
    }
    function trigger(entry) {
        close()
        entry.triggered()
    }
    function step(by) {
        const list = Array.prototype.filter.call(column.children, item => item.isEntry && item.visible)
        if (list.length === 0)
            return
        const at = list.indexOf(current)
        current = list[at < 0 ? (by > 0 ? 0 : list.length - 1) : (at + by + list.length) % list.length]
    }

    Keys.onEscapePressed: close()
    Keys.onUpPressed: step(-1)
    Keys.onDownPressed: step(1)
    Keys.onReturnPressed: if (current) trigger(current)
    Keys.onEnterPressed: if (current) trigger(current)
    Keys.onSpacePressed: if (current) trigger(current)

    // It takes the hover too: what lies under the menu is not hovered, and
    // shows no tool tip, while the menu is open.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: layer.close()
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        id: box
        // 200 wide, as the panels' menus are about; a longer entry is elided.
        width: Math.min(layer.width, 200)
        height: column.implicitHeight + 8
        color: Style.menuFill
        border.color: Style.menuBorder

        // Its edges and the gaps between entries are the menu, not outside it.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        Column {
            id: column
            readonly property Item menu: layer
            y: 4
            width: box.width
        }
    }
}
