import QtQuick
import Olvik

// Draws a list of box shadows (`Theme.selko.cardShadow`) under a rounded box of
// the parent's size: each shadow as a few widening translucent rings, which
// approximates its blur without a shader. Put it first among the box's children.
Item {
    id: root

    property var shadows: []
    property real radius: 0
    readonly property int steps: 4

    anchors.fill: parent
    z: -1

    Repeater {
        model: root.shadows
        delegate: Item {
            id: shadow
            required property var modelData
            anchors.fill: parent
            Repeater {
                model: shadow.modelData.blur > 0 ? root.steps : 1
                delegate: Rectangle {
                    required property int index
                    readonly property real grow: shadow.modelData.spread
                        + (root.steps > 1 ? shadow.modelData.blur * (index / (root.steps - 1) - 0.5) : 0)
                    x: shadow.modelData.offsetX - grow
                    y: shadow.modelData.offsetY - grow
                    width: root.width + 2 * grow
                    height: root.height + 2 * grow
                    radius: Math.max(0, root.radius + grow)
                    color: "transparent"
                    border.width: 0
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: shadow.modelData.color
                        opacity: shadow.modelData.blur > 0 ? 1 / root.steps : 1
                    }
                }
            }
        }
    }
}
