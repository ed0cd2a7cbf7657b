import QtQuick
import QtQuick.Controls.Basic

// A button that draws only its content; its help text shows as a tooltip.
AbstractButton {
    id: button
    property string helpText
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    ToolTip.text: helpText
    ToolTip.visible: hovered && helpText.length > 0
    ToolTip.delay: 700
}
