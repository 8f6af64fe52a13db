import QtQuick
import Olvik

// A small tooltip bubble beside its control (inverseSurface, bodySmall).
Rectangle {
    property alias text: label.text

    x: parent.width + 8
    y: (parent.height - height) / 2
    z: 100
    width: label.implicitWidth + 16
    height: label.implicitHeight + 8
    radius: 8
    color: Theme.colors.inverseSurface
    SelkoText {
        id: label
        anchors.centerIn: parent
        textStyle: Theme.text.bodySmall
        color: Theme.colors.onInverseSurface
    }
}
