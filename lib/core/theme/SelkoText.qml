import QtQuick
import Olvik

// Text in one role of the Selko type scale (`textStyle: Theme.text.titleLarge`),
// onSurface unless told otherwise. The font is bound part by part, so a user
// may still set one part (`font.weight: 800` for unread mail) and keep the
// role's family and size; a whole-font binding would drop them for the
// application's default font. Plain text by default: most of what it shows
// comes from mail or a server, and rich text would fetch and render its markup.
Text {
    textFormat: Text.PlainText
    property var textStyle: Theme.text.bodyMedium

    font.family: textStyle.font.family
    font.pixelSize: textStyle.font.pixelSize
    font.weight: textStyle.font.weight
    font.letterSpacing: textStyle.font.letterSpacing
    lineHeightMode: Text.FixedHeight
    lineHeight: textStyle.lineHeight
    color: Theme.colors.onSurface
    verticalAlignment: Text.AlignVCenter
}
