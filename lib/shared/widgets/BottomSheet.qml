import QtQuick
import QtQuick.Templates as T
import Olvik

// A modal bottom sheet: surfaceContainerLow, top corners 28, a SheetHandle on
// top, at most 640 px wide, sliding up from the bottom over a scrim; Esc and
// a press outside close it.
T.Popup {
    id: sheet

    default property alias content: holder.data

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : 640, 640)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    implicitHeight: holder.childrenRect.height + 28 + 24
    // Rows laid out after the first open would otherwise leave the sheet at its
    // first, empty height, with its rows below the window.
    height: implicitHeight
    padding: 0

    T.Overlay.modal: Rectangle { color: Theme.colors.scrim }

    enter: Transition { NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 240; easing.type: Easing.OutCubic } }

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
        Item {
            id: holder
            anchors { top: handle.bottom; left: parent.left; right: parent.right; leftMargin: 24; rightMargin: 24 }
            height: childrenRect.height
        }
    }
}
