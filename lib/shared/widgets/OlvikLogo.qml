import QtQuick
import Olvik

// The application's logo, 64 × 64.
Item {
    implicitWidth: 64
    implicitHeight: 64
    Accessible.role: Accessible.Graphic
    Accessible.name: "Olvik"

    Image {
        anchors.fill: parent
        source: "qrc:/Olvik/assets/brand/olvik_logo.svg"
        sourceSize: Qt.size(128, 128)
        fillMode: Image.PreserveAspectFit
    }
}
