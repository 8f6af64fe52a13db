import QtQuick
import QtQuick.Templates as T
import Olvik

// The text field of the theme: filled with surfaceContainerLow, at least 48 px
// high, radius 14; outline inputBorder, outline colour when enabled, focusBorder
// 2 px when focused, the error colour when `error` is set.
T.TextField {
    id: control

    property bool error: false

    implicitWidth: 240
    implicitHeight: Math.max(48, contentHeight + topPadding + bottomPadding)
    leftPadding: 14
    rightPadding: 14
    topPadding: 12
    bottomPadding: 12
    font: Theme.text.bodyLarge.font
    color: Theme.colors.onSurface
    placeholderTextColor: Theme.selko.textMuted
    selectionColor: Theme.colors.primaryContainer
    selectedTextColor: Theme.colors.onPrimaryContainer
    verticalAlignment: TextInput.AlignVCenter

    SelkoText {
        x: control.leftPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height
        text: control.placeholderText
        textStyle: Theme.text.bodyLarge
        color: control.placeholderTextColor
        visible: !control.length && !control.preeditText
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 14
        color: Theme.colors.surfaceContainerLow
        border.width: control.activeFocus ? 2 : 1
        border.color: control.error ? Theme.colors.error
                    : control.activeFocus ? Theme.selko.focusBorder
                    : control.enabled ? Theme.colors.outline : Theme.selko.inputBorder
    }
}
