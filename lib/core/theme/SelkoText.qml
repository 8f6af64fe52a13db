import QtQuick
import Olvik

// Text in one role of the Selko type scale (`textStyle: Theme.text.titleLarge`),
// onSurface unless told otherwise.
Text {
    property var textStyle: Theme.text.bodyMedium

    font: textStyle.font
    lineHeightMode: Text.FixedHeight
    lineHeight: textStyle.lineHeight
    color: Theme.colors.onSurface
    verticalAlignment: Text.AlignVCenter
}
