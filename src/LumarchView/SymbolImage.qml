import QtQuick

// A symbol image drawn as a template in `tint`.
Image {
    property string symbol
    property color tint: Style.primary
    property int side: 14
    width: side
    height: side
    sourceSize: Qt.size(side, side)
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: symbol.length > 0 ? "image://lumarch/symbol/" + symbol + "?color=" + encodeURIComponent(tint.toString()) : ""
}
