import QtQuick
import Olvik

// The ring around a control that holds the keyboard focus (reached with Tab):
// 2 px in focusBorder, 3 px outside the control's shape.
Rectangle {
    property Item control: parent
    property real controlRadius: height / 2

    anchors.fill: parent
    anchors.margins: -3
    radius: controlRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.selko.focusBorder
    // Controls say whether the focus came from the keyboard; plain items only have it.
    visible: !!control && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus)
}
