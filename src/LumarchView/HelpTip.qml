pragma Singleton
import QtQuick

// The view's one tool tip: the item the pointer rests on and its help text.
// The root view draws it (ToolTipBox) after the usual delay; items only say
// when the pointer comes and goes.
QtObject {
    property Item target: null
    readonly property string text: target ? target.helpText : ""

    function follow(item, hovered) {
        if (hovered && item.visible && item.helpText.length > 0)
            target = item
        else if (target === item)
            target = null
    }
}
