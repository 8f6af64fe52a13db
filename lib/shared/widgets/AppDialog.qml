import QtQuick
import QtQuick.Templates as T
import Olvik

// A modal dialog: surfaceContainerLow, corners 28, the title in titleLarge
// and the text in bodyLarge, the actions (`actions`, usually text buttons) at
// the end of the last row; Esc closes it. Centred over the window on a scrim.
T.Dialog {
    id: dialog

    property string text: ""
    default property alias actions: actionRow.data

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 48 : 400, 400)
    implicitHeight: content.implicitHeight + 48
    padding: 24

    T.Overlay.modal: Rectangle { color: Theme.colors.scrim }

    background: Rectangle { radius: 28; color: Theme.colors.surfaceContainerLow }

    contentItem: Column {
        id: content
        spacing: 16
        SelkoText { width: parent.width; text: dialog.title; textStyle: Theme.text.titleLarge; wrapMode: Text.Wrap }
        SelkoText {
            width: parent.width
            visible: dialog.text !== ""
            text: dialog.text
            textFormat: Text.PlainText
            textStyle: Theme.text.bodyLarge
            color: Theme.colors.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        Row { id: actionRow; anchors.right: parent.right; spacing: 8 }
    }
}
