import QtQuick
import QtQuick.Templates as T
import Olvik

// The filled button: primary on onPrimary, stadium shape, at least 48 px high.
T.Button {
    id: control

    property color fill: Theme.colors.primary
    property color ink: Theme.colors.onPrimary

    implicitWidth: Math.max(64, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: 48
    leftPadding: 24
    rightPadding: 24
    opacity: enabled ? 1 : 0.38

    contentItem: SelkoText {
        text: control.text
        textStyle: Theme.text.labelLarge
        color: control.ink
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    FocusRing { control: control }

    background: Rectangle {
        radius: height / 2
        color: control.fill
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onSurface
            opacity: control.down ? 0.06 : (control.hovered ? 0.04 : 0)
        }
    }
}
