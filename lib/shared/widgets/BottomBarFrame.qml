import QtQuick
import Olvik

// The frame of the bottom navigation bar: top corners of radius 20 on
// surfaceContainerLow (light) or surfaceContainer (dark), the bar shadow, a
// 1 px outlineVariant line along the top in the dark theme only, and a bottom
// padding of at least 20 px.
Item {
    id: frame

    default property alias content: holder.data
    property real bottomInset: 0

    implicitHeight: holder.childrenRect.height + Math.max(20, bottomInset)

    Shadows { shadows: Theme.selko.barShadow; radius: 20 }

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Theme.dark ? Theme.colors.surfaceContainer : Theme.colors.surfaceContainerLow
        // Square off the bottom corners.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
    }
    Rectangle {
        visible: Theme.dark
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 20; rightMargin: 20 }
        height: 1
        color: Theme.colors.outlineVariant
    }
    Item {
        id: holder
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: childrenRect.height
    }
}
