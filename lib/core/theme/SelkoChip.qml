import QtQuick
import QtQuick.Templates as T
import Olvik

// A chip: surfaceContainerHigh, primaryContainer when selected (`checked`),
// stadium shape, no check mark and no border, labelMedium; an optional icon.
T.Button {
    id: control

    property int glyph: 0

    checkable: true
    implicitWidth: row.implicitWidth + 24
    implicitHeight: 32
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: { toggle(); clicked() }
    Keys.onEnterPressed: { toggle(); clicked() }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                visible: control.glyph !== 0
                glyph: control.glyph
                size: 16
                color: control.checked ? Theme.colors.onPrimaryContainer : Theme.colors.onSurfaceVariant
                anchors.verticalCenter: parent.verticalCenter
            }
            SelkoText {
                text: control.text
                textStyle: Theme.text.labelMedium
                color: control.checked ? Theme.colors.onPrimaryContainer : Theme.colors.onSurface
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: height / 2
        color: control.checked ? Theme.colors.primaryContainer : Theme.colors.surfaceContainerHigh
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onSurface
            opacity: control.down ? 0.06 : (control.hovered ? 0.04 : 0)
        }
        FocusRing { control: control }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
