import QtQuick
import Olvik

// Centres its child at a width of at most 760 px on the page background, so
// the margins beside it match the page.
Rectangle {
    id: root

    default property alias content: holder.data
    property real maxWidth: 760

    color: Theme.colors.surface

    Item {
        id: holder
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width, root.maxWidth)
        height: root.height
    }
}
