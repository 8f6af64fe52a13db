import QtQuick
import QtQuick.Templates as T
import Olvik

// The text button: labelLarge in the link colour, at least 44 px high.
T.Button {
    id: control

    property color ink: Theme.selko.link

    implicitWidth: Math.max(44, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: 44
    leftPadding: 12
    rightPadding: 12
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
        color: Theme.colors.onSurface
        opacity: control.down ? 0.06 : (control.hovered ? 0.04 : 0)
    }
}
