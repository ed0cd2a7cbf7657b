import QtQuick

Rectangle {
    implicitHeight: 1
    color: Style.separator
}
