import QtQuick
import QtQuick.Layouts

// A titled list of application rows, or its empty text.
ColumnLayout {
    id: section
    required property QtObject backend
    property Item menuHost: null
    property string title
    property QtObject apps
    property string emptyText
    spacing: 0

    Text {
        objectName: "sectionTitle"
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 4
        Layout.bottomMargin: 2
        text: section.title.toUpperCase()
        font: Style.caption2Semibold
        color: Style.secondary
    }
    Repeater {
        model: section.apps
        delegate: AppRow {
            Layout.fillWidth: true
            backend: section.backend
            menuHost: section.menuHost
        }
    }
    Text {
        objectName: "sectionEmptyText"
        visible: section.apps !== null && section.apps.count === 0
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        text: section.emptyText
        font: Style.caption
        color: Style.tertiary
    }
}
