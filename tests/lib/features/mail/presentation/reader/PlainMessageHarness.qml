import QtQuick
import Olvik

// One plain-text mail view, as the reader shows it.
Rectangle {
    id: page
    color: Theme.colors.surface

    property string text

    PlainMessageView {
        objectName: "message"
        x: 16
        y: 16
        width: page.width - 32
        text: page.text
    }
}
