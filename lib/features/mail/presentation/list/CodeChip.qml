import QtQuick
import Olvik

// The verification code of a tile: a stadium in the codes colours with the
// code and a copy icon; a tap copies it and confirms in a snack bar.
Rectangle {
    id: chip
    objectName: "codeChip"

    property string code: ""
    readonly property var colours: Theme.category("codes")

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 26
    radius: height / 2
    color: colours.container
    Accessible.role: Accessible.Button
    Accessible.name: "Скопировать код " + code

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        SelkoText {
            text: chip.code
            textStyle: Theme.text.labelMedium
            font.weight: Font.ExtraBold
            font.letterSpacing: 1.2
            color: chip.colours.onContainer
            anchors.verticalCenter: parent.verticalCenter
        }
        Icon { glyph: Lucide.Copy; size: 13; color: chip.colours.accent; anchors.verticalCenter: parent.verticalCenter }
    }
    // Taken alone: the row the chip sits in must not open as well.
    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: MessageActions.copyCode(chip.code) }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    KeyPress { onActivated: MessageActions.copyCode(chip.code) }
}
