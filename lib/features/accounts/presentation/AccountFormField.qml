import QtQuick
import Olvik

// A text field of the account forms: the theme's field with its message under
// it, the error (`errorText`) in the error colour, else the explanatory line
// (`helperText`) in the muted colour.
InputField {
    id: field

    property string errorText: ""
    property string helperText: ""
    readonly property string note: errorText !== "" ? errorText : helperText
    readonly property real fieldHeight: label !== "" ? 56 : 48

    error: errorText !== ""
    bottomInset: note !== "" ? noteText.implicitHeight + 4 : 0
    bottomPadding: (label !== "" ? 6 : 12) + bottomInset
    implicitHeight: fieldHeight + bottomInset

    SelkoText {
        id: noteText
        visible: field.note !== ""
        x: 14
        y: field.fieldHeight + 4
        width: field.width - 28
        text: field.note
        textStyle: Theme.text.bodySmall
        color: field.errorText !== "" ? Theme.colors.error : Theme.selko.textMuted
        wrapMode: Text.Wrap
    }
}
