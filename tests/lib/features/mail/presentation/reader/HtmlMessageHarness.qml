import QtQuick
import Olvik

// One HTML mail view at the top of a page, as the reader shows it.
Rectangle {
    id: page
    color: Theme.colors.surface

    property string html
    property bool remoteImages: false
    property var inlineParts

    HtmlMessageView {
        objectName: "message"
        width: page.width
        height: implicitHeight
        html: page.html
        remoteImages: page.remoteImages
        inlineParts: page.inlineParts
    }
}
