import QtQuick
import Olvik

// The hint of an empty tab: "Письма есть в других вкладках:" and one chip per
// other tab holding mail, each on its category's container colour.
Column {
    id: root

    required property var chips
    property real maxWidth: 320
    signal chosen(string category)

    spacing: 12

    SelkoText {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Письма есть в других вкладках:"
        textStyle: Theme.text.bodyMedium
        color: Theme.selko.textMuted
    }
    Flow {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.maxWidth, implicitChipsWidth)
        readonly property real implicitChipsWidth: {
            let total = 0
            for (let i = 0; i < chipRepeater.count; ++i) total += chipRepeater.itemAt(i).width + (i > 0 ? spacing : 0)
            return total
        }
        spacing: 8
        Repeater {
            id: chipRepeater
            model: root.chips
            delegate: Rectangle {
                id: chip
                required property var modelData
                readonly property var colours: Theme.category(modelData.category)
                objectName: "chip_" + modelData.category
                implicitWidth: chipRow.implicitWidth + 24
                width: implicitWidth
                height: 32
                radius: 16
                color: colours.container
                Accessible.role: Accessible.Button
                Accessible.name: modelData.text
                Accessible.onPressAction: root.chosen(modelData.category)
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: Categories.icon(chip.modelData.category)
                        size: 16
                        color: chip.colours.accent
                    }
                    SelkoText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData.text
                        textStyle: Theme.text.labelMedium
                        color: chip.colours.onContainer
                    }
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: root.chosen(chip.modelData.category) }
                KeyPress { onActivated: root.chosen(chip.modelData.category) }
            }
        }
    }
}
