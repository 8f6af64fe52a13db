import QtQuick
import QtQuick.Templates as T
import Olvik

// The floating action button: primary on onPrimary, stadium shape, no
// elevation. With `text` it is the extended button (icon and label in
// labelLarge); without, a 56 px circle whose `tooltip` names it.
T.Button {
    id: control

    property int glyph: 0
    property string tooltip: ""

    implicitWidth: text ? Math.max(56, row.implicitWidth + 40) : 56
    implicitHeight: 56
    focusPolicy: Qt.StrongFocus
    Accessible.name: text || tooltip
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Icon { glyph: control.glyph; size: 22; color: Theme.colors.onPrimary; anchors.verticalCenter: parent.verticalCenter }
            SelkoText {
                visible: control.text !== ""
                text: control.text
                textStyle: Theme.text.labelLarge
                color: Theme.colors.onPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: height / 2
        color: Theme.colors.primary
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onPrimary
            opacity: control.down ? 0.12 : (control.hovered ? 0.08 : 0)
        }
        FocusRing { control: control }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    ToolTipText { visible: control.hovered && control.tooltip !== "" && control.text === ""; text: control.tooltip }
}
