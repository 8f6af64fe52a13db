import QtQuick
import QtQuick.Templates as T
import Olvik

// A round icon button, at least 44 × 44, with an optional tooltip text used
// as its accessible name.
T.Button {
    id: control

    property int glyph: 0
    property real iconSize: 22
    property color ink: Theme.colors.onSurfaceVariant
    property string tooltip: ""

    implicitWidth: 44
    implicitHeight: 44
    Accessible.name: tooltip

    contentItem: Icon {
        glyph: control.glyph
        size: control.iconSize
        color: control.ink
    }
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    FocusRing { control: control }

    background: Rectangle {
        radius: width / 2
        color: Theme.colors.onSurface
        opacity: control.down ? 0.06 : (control.hovered ? 0.04 : 0)
    }
}
