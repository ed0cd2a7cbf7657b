import QtQuick
import QtQuick.Layouts

// The background applications: collapsed at first, then shown a page at a time.
ColumnLayout {
    id: section
    objectName: "backgroundSection"
    required property QtObject backend
    property Item menuHost: null
    spacing: 0

    readonly property bool expanded: backend.backgroundExpanded

    PlainButton {
        id: headerButton
        objectName: "backgroundHeader"
        Layout.fillWidth: true
        leftPadding: 12
        rightPadding: 12
        topPadding: 4
        bottomPadding: 4
        helpText: section.expanded ? "Collapse background apps" : "Expand background apps"
        contentItem: RowLayout {
            spacing: 6
            Item {
                implicitWidth: 10
                implicitHeight: chevron.height
                SymbolImage {
                    id: chevron
                    objectName: "backgroundChevron"
                    anchors.centerIn: parent
                    symbol: section.expanded ? "chevron.down" : "chevron.right"
                    tint: Style.secondary
                    side: Style.caption2Symbol
                }
            }
            Text {
                objectName: "backgroundTitle"
                text: "Background Apps"
                font: Style.caption2Semibold
                color: Style.secondary
            }
            Item { Layout.fillWidth: true }
            CountBadge {
                objectName: "backgroundCount"
                count: section.backend.backgroundCount
            }
        }
        onClicked: section.backend.toggleBackgroundExpanded()
    }

    Repeater {
        model: section.expanded && section.backend.backgroundCount > 0 ? section.backend.visibleBackgroundApps : null
        delegate: AppRow {
            Layout.fillWidth: true
            backend: section.backend
            menuHost: section.menuHost
        }
    }

    PlainButton {
        id: showMore
        objectName: "showMoreButton"
        visible: section.expanded && section.backend.backgroundCount > 0 && section.backend.hiddenBackgroundCount >= 1
        readonly property string title: qsTr("Show %1 more").arg(section.backend.hiddenBackgroundCount)
        leftPadding: 12
        rightPadding: 12
        topPadding: 4
        bottomPadding: 4
        contentItem: Row {
            spacing: 4
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "ellipsis.circle"
                tint: Style.secondary
                side: Style.captionSymbol
            }
            Text {
                text: showMore.title
                font: Style.caption
                color: Style.secondary
            }
        }
        onClicked: section.backend.showMoreBackgroundApps()
    }

    Text {
        objectName: "noBackgroundText"
        visible: section.expanded && section.backend.backgroundCount === 0
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        text: "No background apps"
        font: Style.caption
        color: Style.tertiary
    }
}
