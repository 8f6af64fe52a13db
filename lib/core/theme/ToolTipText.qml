import QtQuick
import Olvik

// A small tooltip bubble beside its control (inverseSurface, bodySmall).
Rectangle {
    property alias text: label.text
    readonly property alias implicitLabelWidth: label.implicitWidth

    x: parent.width + 8
    y: (parent.height - height) / 2
    z: 100
    width: label.implicitWidth + 16
    height: label.height + 8
    radius: 8
    color: Theme.colors.inverseSurface
    SelkoText {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 16)
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        maximumLineCount: 6
        elide: Text.ElideRight
        textStyle: Theme.text.bodySmall
        color: Theme.colors.onInverseSurface
    }
}
