import QtQuick
import QtQuick.Layouts

// One running application. Click to activate it; the context menu hides,
// unhides or quits it. Titles come from the snapshot, actions go to the live
// application.
PlainButton {
    id: row
    objectName: "appRow"
    required property QtObject backend
    required property int appId
    required property string name
    required property string iconSource
    required property bool iconTemplate
    required property bool isHidden
    required property bool isActive

    readonly property real labelOpacity: isHidden ? 0.55 : 1.0
    // The root view, which owns the context menu.
    property Item menuHost: null

    leftPadding: 12
    rightPadding: 12
    topPadding: 3
    bottomPadding: 3
    helpText: "Activate " + name

    background: Rectangle {
        color: row.hovered ? Style.secondaryFill(0.10) : "transparent"
    }
    contentItem: RowLayout {
        objectName: "appRowLabel"
        spacing: 8
        opacity: row.labelOpacity
        IconImage {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            fillMode: Image.Stretch
            iconSource: row.iconSource
            template_: row.iconTemplate
        }
        Text {
            objectName: "appRowName"
            // As wide as the whole name, narrower only when the row is short of room.
            Layout.fillWidth: true
            Layout.preferredWidth: nameMetrics.fullWidth
            Layout.maximumWidth: nameMetrics.fullWidth
            text: row.name
            font: Style.rowName
            color: Style.primary
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        SymbolImage {
            objectName: "activeDot"
            visible: row.isActive
            symbol: "circle.fill"
            tint: Style.accent
            side: 5
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
        }
    }

    TextMetrics {
        id: nameMetrics
        font: Style.rowName
        text: row.name
        readonly property real fullWidth: Math.ceil(advanceWidth) + 1
    }

    onClicked: backend.activateApp(appId)

    // One menu for all rows, made on first use (see LumarchView.openRowMenu).
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: mouse => menuHost.openRowMenu(row.appId, row.name, row.isHidden, mapToItem(menuHost, mouse.x, mouse.y))
    }
}
