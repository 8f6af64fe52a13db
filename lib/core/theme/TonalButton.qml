import QtQuick
import Olvik

// The outlined button of the theme, drawn tonal: primaryContainer with
// onPrimaryContainer text and no outline.
FilledButton {
    fill: Theme.colors.primaryContainer
    ink: Theme.colors.onPrimaryContainer
}
