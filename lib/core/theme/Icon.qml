import QtQuick
import Olvik

// One glyph of the Lucide icon font (`glyph: Lucide.Mail`), `size` px square.
Text {
    property int glyph: 0
    property real size: 24

    width: size
    height: size
    text: glyph > 0 ? String.fromCharCode(glyph) : ""
    textFormat: Text.PlainText
    font.family: "Lucide"
    font.pixelSize: size
    color: Theme.colors.onSurfaceVariant
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
