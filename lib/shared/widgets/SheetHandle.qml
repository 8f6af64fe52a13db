import QtQuick
import Olvik

// The drag handle at the top of a bottom sheet: a 36 × 4 bar with round ends,
// 12 px above and below.
Item {
    implicitWidth: 36
    implicitHeight: 28
    Rectangle {
        anchors.centerIn: parent
        width: 36; height: 4; radius: 2
        color: Theme.colors.outline
    }
}
