import QtQuick

// An application's or an item's image; template images take the text colour.
Image {
    property string iconSource
    property bool template_: false
    property color tint: Style.primary
    fillMode: Image.PreserveAspectFit
    smooth: true
    sourceSize: Qt.size(width, height)
    source: iconSource.length === 0 ? "" : template_ ? iconSource + "?color=" + encodeURIComponent(tint.toString()) : iconSource
}
