import QtQuick
import QtQuick.Templates as T
import Olvik

// A modal bottom sheet: surfaceContainerLow, top corners 28, a SheetHandle on
// top, at most 640 px wide, sliding up from the bottom over a scrim; Esc and
// a press outside close it. It is as tall as its content, up to the window;
// content taller than the window scrolls.
T.Popup {
    id: sheet

    default property alias content: holder.data
    // How far the sheet has slid in, 0 to 1. The opening animates this rather
    // than y, so y stays bound to the height: content laid out only once the
    // sheet shows still moves the sheet up to fit.
    property real slide: 1

    readonly property real available: parent ? parent.height : 0

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : 640, 640)
    x: parent ? (parent.width - width) / 2 : 0
    implicitHeight: holder.height + handle.height + 24
    height: Math.min(implicitHeight, available)
    y: available - height * slide
    padding: 0

    T.Overlay.modal: Rectangle { color: Theme.colors.scrim }

    enter: Transition { NumberAnimation { property: "slide"; from: 0; to: 1; duration: 240; easing.type: Easing.OutCubic } }

    background: Rectangle {
        radius: 28
        color: Theme.colors.surfaceContainerLow
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
    }
    contentItem: Item {
        SheetHandle { id: handle; anchors { top: parent.top; left: parent.left; right: parent.right } }
        Flickable {
            id: scroller
            anchors { top: handle.bottom; left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 24 }
            contentWidth: width
            contentHeight: holder.height
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: interactive
            Item {
                id: holder
                x: 24
                width: scroller.width - 48
                height: childrenRect.height
            }
        }
    }
}
