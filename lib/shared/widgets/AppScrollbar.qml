import QtQuick
import QtQuick.Templates as T
import Olvik

// The list scrollbar: a draggable thumb of onSurface at 35 %, 6 px thick,
// radius 3, at least 48 px long, 4 px from the ends and 2 px from the side,
// its track inset by `extraTop` and `extraBottom`. Attach with `T.ScrollBar.vertical: AppScrollbar {}`
// inside the list it scrolls.
T.ScrollBar {
    id: control

    // The design's `top` and `bottom` (those names are taken by the control).
    property real extraTop: 0
    property real extraBottom: 0

    orientation: Qt.Vertical
    policy: T.ScrollBar.AsNeeded
    minimumSize: height > 0 ? Math.min(1, 48 / height) : 0
    topPadding: 4 + extraTop
    bottomPadding: 4 + extraBottom
    rightPadding: 2
    implicitWidth: 6 + rightPadding
    interactive: true
    visible: size < 1

    contentItem: Rectangle {
        implicitWidth: 6
        radius: 3
        color: Theme.colors.onSurface
        opacity: 0.35
    }
}
