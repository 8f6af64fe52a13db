import QtQuick
import Olvik

// A tappable chip of a mail category (`category`: its wire name): the icon at
// 16 px in the accent colour, the label in labelMedium and a drop-down arrow,
// on the category's container colour.
Rectangle {
    id: badge

    property string category: "important"
    readonly property var colours: Theme.category(category)
    signal tapped()

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 32
    radius: height / 2
    color: colours.container
    Accessible.role: Accessible.Button
    Accessible.name: Categories.label(category)

    Row {
        id: row
        anchors.centerIn: parent
        Icon { glyph: Categories.icon(badge.category); size: 16; color: badge.colours.accent; anchors.verticalCenter: parent.verticalCenter }
        Item { width: 6; height: 1 }
        SelkoText {
            text: Categories.label(badge.category)
            textStyle: Theme.text.labelMedium
            color: badge.colours.onContainer
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: 4; height: 1 }
        Icon { glyph: Lucide.ChevronDown; size: 16; color: badge.colours.onContainer; anchors.verticalCenter: parent.verticalCenter }
    }
    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: badge.tapped() }
}
