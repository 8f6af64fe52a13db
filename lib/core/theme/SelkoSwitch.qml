import QtQuick
import QtQuick.Templates as T
import Olvik

// The switch: track primary when on and surfaceContainerHighest when off, no
// outline; thumb onPrimary when on and surfaceContainerLowest when off.
T.Switch {
    id: control

    implicitWidth: 52
    implicitHeight: 32
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: toggle()
    Keys.onEnterPressed: toggle()
    opacity: enabled ? 1 : 0.38

    indicator: Rectangle {
        width: 52
        height: 32
        radius: 16
        color: control.checked ? Theme.colors.primary : Theme.colors.surfaceContainerHighest
        Rectangle {
            width: control.checked ? 24 : 16
            height: width
            radius: width / 2
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - width - 4 : 8
            color: control.checked ? Theme.colors.onPrimary : Theme.colors.surfaceContainerLowest
            Behavior on x { NumberAnimation { duration: 120 } }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onSurface
            opacity: control.hovered ? 0.06 : 0
        }
        FocusRing { control: control }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
