import QtQuick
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
    implicitHeight: Math.max(column.implicitHeight, loginAlertLoader.item && loginAlertLoader.item.visible ? loginAlertLoader.item.implicitHeight : 0)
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
            ScrollBar {
                objectName: "scrollBar"
                flickable: scrollArea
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
    // `at` is the click's point in this view.
    function openRowMenu(appId, name, hidden, at) {
        menuAppId = appId
        menuAppName = name
        menuAppHidden = hidden
        rowMenuLoader.active = true
        rowMenuLoader.item.popup(at)
    }
    Loader {
        id: rowMenuLoader
        active: false
        anchors.fill: parent
        z: 50
        sourceComponent: PopupMenu {
            id: rowMenu
            objectName: "appRowMenu"
            font: Style.body
            MenuEntry {
                objectName: "menuActivate"
                text: "Activate"
                onTriggered: root.backend.activateApp(root.menuAppId)
            }
            MenuEntry {
                objectName: "menuHide"
                text: root.menuAppHidden ? "Unhide" : "Hide"
                onTriggered: root.backend.toggleAppHidden(root.menuAppId)
            }
            MenuSeparator {}
            MenuEntry {
                objectName: "menuQuit"
                text: "Quit " + root.menuAppName
                onTriggered: root.backend.quitApp(root.menuAppId)
            }
        }
    }

    ToolTipBox {}

    function openLoginAlert() {
        loginAlertLoader.active = true
        loginAlertLoader.item.open()
    }
    // While the alert or the row menu is up, Escape is theirs: the popover
    // leaves it alone, and closes at the next one.
    readonly property bool keepsEscape: (loginAlertLoader.item !== null && loginAlertLoader.item.visible)
        || (rowMenuLoader.item !== null && rowMenuLoader.item.visible)

    // Each opening starts at the top, and an alert or a menu left open does not come back.
    Connections {
        target: root.Window.window
        function onVisibleChanged() {
            if (!root.Window.window.visible)
                return
            scrollArea.contentY = 0
            if (loginAlertLoader.item)
                loginAlertLoader.item.close()
            if (rowMenuLoader.item)
                rowMenuLoader.item.close()
        }
    }

    // The refusal alert, a sheet over the popover: the popover grows to hold it
    // whole, OK takes the focus, Enter and Escape dismiss it.
    Loader {
        id: loginAlertLoader
        active: false
        anchors.fill: parent
        z: 10
        sourceComponent: Component {
            FocusScope {
                id: loginAlert
                objectName: "loginAlert"
                readonly property string messageText: "Could not update Launch at Login"
                readonly property string informativeText: "Launch at Login requires an installed copy of Lumarch. "
                    + "It is not available while Lumarch runs from its build directory."
                readonly property real margin: 12
                implicitHeight: panel.implicitHeight + 2 * margin
                visible: false

                function open() {
                    visible = true
                    okButton.forceActiveFocus()
                }
                function close() {
                    visible = false
                }

                Keys.onEscapePressed: close()
                Keys.onReturnPressed: close()
                Keys.onEnterPressed: close()

                // Takes the clicks and the wheel meant for what lies under it.
                Rectangle {
                    anchors.fill: parent
                    color: Qt.rgba(0, 0, 0, 0.25)
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.AllButtons
                        onWheel: wheel => wheel.accepted = true
                    }
                }

                Rectangle {
                    id: panel
                    objectName: "loginAlertPanel"
                    anchors.centerIn: parent
                    width: parent.width - 2 * loginAlert.margin
                    implicitHeight: panelColumn.implicitHeight + 2 * 12
                    height: implicitHeight
                    radius: 8
                    color: Style.background
                    border.color: Style.separator

                    ColumnLayout {
                        id: panelColumn
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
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
                        PlainButton {
                            id: okButton
                            objectName: "loginAlertOk"
                            readonly property string text: "OK"
                            readonly property font font: Style.body
                            Layout.alignment: Qt.AlignRight
                            Layout.topMargin: 4
                            topPadding: 3
                            bottomPadding: 3
                            leftPadding: 16
                            rightPadding: 16
                            // Space presses it, as a dialog's default button.
                            Keys.onPressed: event => {
                                if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
                                    keyDown = true
                                    event.accepted = true
                                }
                            }
                            Keys.onReleased: event => {
                                if (event.key === Qt.Key_Space && !event.isAutoRepeat && keyDown) {
                                    keyDown = false
                                    event.accepted = true
                                    clicked()
                                }
                            }
                            background: Rectangle {
                                implicitWidth: 64
                                radius: 5
                                color: okButton.down ? Qt.darker(Style.accent, 1.15) : Style.accent
                                border.width: okButton.activeFocus ? 2 : 0
                                border.color: Qt.lighter(Style.accent, 1.4)
                            }
                            contentItem: Text {
                                text: okButton.text
                                font: okButton.font
                                color: Style.palette.highlightedText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: loginAlert.close()
                        }
                    }
                }
            }
        }
    }
}
