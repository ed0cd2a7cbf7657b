import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The popover's root: header, a scrolling column of the three sections, footer.
Rectangle {
    id: root
    objectName: "lumarchView"
    required property QtObject backend

    readonly property int contentMaxHeight: 420

    width: 320
    implicitWidth: 320
    // Tall enough for the alert too, which is drawn inside the popover.
    implicitHeight: Math.max(column.implicitHeight, loginAlertLoader.item && loginAlertLoader.item.visible ? loginAlertLoader.item.implicitHeight + 24 : 0)
    height: implicitHeight
    color: Style.background

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        RowLayout {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8

            SymbolImage {
                symbol: "line.3.horizontal"
                tint: Style.secondary
                side: Style.headlineSymbol
            }
            Text {
                objectName: "headerTitle"
                text: "Lumarch"
                font: Style.headline
                color: Style.primary
            }
            Item { Layout.fillWidth: true }
            PlainButton {
                objectName: "refreshButton"
                helpText: "Refresh"
                implicitWidth: Style.headlineSymbol + 4
                implicitHeight: Style.headlineSymbol + 4
                contentItem: Item {
                    SymbolImage {
                        anchors.centerIn: parent
                        symbol: "arrow.clockwise"
                        side: Style.headlineSymbol
                    }
                }
                onClicked: root.backend.refresh()
            }
        }

        Divider { Layout.fillWidth: true }

        Flickable {
            id: scrollArea
            objectName: "scrollArea"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(sections.implicitHeight, root.contentMaxHeight)
            contentWidth: width
            contentHeight: sections.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {
                objectName: "scrollBar"
                policy: scrollArea.contentHeight > scrollArea.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            ColumnLayout {
                id: sections
                width: scrollArea.width
                spacing: 0

                Item { Layout.preferredHeight: 4 }
                MenuBarSection {
                    Layout.fillWidth: true
                    backend: root.backend
                }
                Divider {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                }
                AppSection {
                    objectName: "appsSection"
                    Layout.fillWidth: true
                    backend: root.backend
                    title: "Apps"
                    apps: root.backend.regularApps
                    emptyText: "No apps running"
                    menuHost: root
                }
                Divider {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                }
                BackgroundSection {
                    Layout.fillWidth: true
                    backend: root.backend
                    menuHost: root
                }
                Item { Layout.preferredHeight: 4 }
            }
        }

        Divider { Layout.fillWidth: true }

        RowLayout {
            id: footer
            objectName: "footer"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            spacing: 8

            Text {
                objectName: "countsText"
                text: qsTr("%1 apps · %2 background").arg(root.backend.regularCount).arg(root.backend.backgroundCount)
                font: Style.caption2
                color: Style.tertiary
            }
            Item { Layout.fillWidth: true }
            PlainButton {
                id: loginButton
                objectName: "loginButton"
                readonly property string label: root.backend.loginLabel
                contentItem: Text {
                    text: loginButton.label
                    font: Style.caption2
                    color: Style.primary
                }
                onClicked: {
                    if (!root.backend.toggleLaunchAtLogin())
                        root.openLoginAlert()
                }
            }
            PlainButton {
                id: quitButton
                objectName: "quitButton"
                contentItem: Text {
                    text: "Quit"
                    font: Style.caption2
                    color: Style.primary
                }
                onClicked: root.backend.quitApplication()
                Shortcut {
                    objectName: "quitShortcut"
                    sequence: "Ctrl+Q"
                    context: Qt.WindowShortcut
                    onActivated: root.backend.quitApplication()
                }
            }
        }
    }

    // A row's context menu, made on first use and shared by all rows. It keeps
    // the row's snapshot: a refresh while it is open may replace the row.
    property int menuAppId: 0
    property string menuAppName
    property bool menuAppHidden: false
    function openRowMenu(appId, name, hidden) {
        menuAppId = appId
        menuAppName = name
        menuAppHidden = hidden
        rowMenuLoader.active = true
        rowMenuLoader.item.popup()
    }
    Loader {
        id: rowMenuLoader
        active: false
        sourceComponent: Menu {
            objectName: "appRowMenu"
            font: Style.body
            MenuItem {
                objectName: "menuActivate"
                text: "Activate"
                onTriggered: root.backend.activateApp(root.menuAppId)
            }
            MenuItem {
                objectName: "menuHide"
                text: root.menuAppHidden ? "Unhide" : "Hide"
                onTriggered: root.backend.toggleAppHidden(root.menuAppId)
            }
            MenuSeparator {}
            MenuItem {
                objectName: "menuQuit"
                text: "Quit " + root.menuAppName
                onTriggered: root.backend.quitApp(root.menuAppId)
            }
        }
    }

    function openLoginAlert() {
        loginAlertLoader.active = true
        loginAlertLoader.item.open()
    }
    Loader {
        id: loginAlertLoader
        active: false
        anchors.centerIn: parent
        sourceComponent: Component {
            // The refusal alert: one warning with a single "OK"; its answer is not read.
            Dialog {
                id: loginAlert
                objectName: "loginAlert"
                readonly property string messageText: "Could not update Launch at Login"
                readonly property string informativeText: "Launch at Login requires an installed copy of Lumarch. "
                    + "It is not available while Lumarch runs from its build directory."
                anchors.centerIn: Overlay.overlay
                width: root.width - 24
                modal: true
                closePolicy: Popup.CloseOnEscape
                padding: 12
                topPadding: 12
                standardButtons: Dialog.Ok
                header: null
                contentItem: ColumnLayout {
                    spacing: 6
                    RowLayout {
                        spacing: 8
                        SymbolImage {
                            symbol: "exclamationmark.triangle"
                            side: 20
                            visible: status === Image.Ready
                        }
                        Text {
                            objectName: "loginAlertMessage"
                            Layout.fillWidth: true
                            text: loginAlert.messageText
                            font: Style.headline
                            color: Style.primary
                            wrapMode: Text.WordWrap
                        }
                    }
                    Text {
                        objectName: "loginAlertInformative"
                        Layout.fillWidth: true
                        text: loginAlert.informativeText
                        font: Style.caption
                        color: Style.secondary
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }
}
