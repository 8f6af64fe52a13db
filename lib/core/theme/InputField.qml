import QtQuick
import QtQuick.Templates as T
import Olvik

// The text field of the theme: filled with surfaceContainerLow, at least 48 px
// high, radius 14; outline inputBorder, outline colour when enabled, focusBorder
// 2 px when focused, the error colour when `error` is set. With `label` the
// field carries a floating label at the start: in the text's place while the
// field is empty and unfocused, above the text otherwise (bodyMedium,
// onSurfaceVariant); the hint (placeholderText) shows only under a raised label.
T.TextField {
    id: control

    property bool error: false
    property string label: ""
    readonly property bool labelRaised: label !== "" && (activeFocus || length > 0 || preeditText !== "")

    implicitWidth: 240
    implicitHeight: Math.max(label !== "" ? 56 : 48, contentHeight + topPadding + bottomPadding)
    leftPadding: 14
    rightPadding: 14
    topPadding: label !== "" ? 24 : 12
    bottomPadding: label !== "" ? 6 : 12
    Accessible.name: label || placeholderText
    font: Theme.text.bodyLarge.font
    color: Theme.colors.onSurface
    placeholderTextColor: Theme.selko.textMuted
    selectionColor: Theme.colors.primaryContainer
    selectedTextColor: Theme.colors.onPrimaryContainer
    verticalAlignment: TextInput.AlignVCenter

    SelkoText {
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        verticalAlignment: Text.AlignVCenter
        text: control.placeholderText
        textStyle: Theme.text.bodyLarge
        color: control.placeholderTextColor
        visible: !control.length && !control.preeditText && (control.label === "" || control.labelRaised)
        elide: Text.ElideRight
    }

    SelkoText {
        visible: control.label !== ""
        x: control.leftPadding
        width: control.width - control.leftPadding - control.rightPadding
        y: control.labelRaised ? 6 : (control.height - control.bottomInset - height) / 2
        text: control.label
        textStyle: control.labelRaised ? Theme.text.bodySmall : Theme.text.bodyLarge
        color: control.error ? Theme.colors.error : control.activeFocus ? Theme.selko.focusBorder : Theme.colors.onSurfaceVariant
        elide: Text.ElideRight
        Behavior on y { NumberAnimation { duration: 120 } }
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
