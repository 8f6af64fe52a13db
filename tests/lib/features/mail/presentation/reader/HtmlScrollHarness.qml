import QtQuick
import Olvik

// An HTML mail under a header in a scrolling reader, as the message page lays it out.
Flickable {
    id: reader
    objectName: "reader"

    property string html
    property bool remoteImages: false

    contentWidth: width
    contentHeight: body.y + body.height
    boundsBehavior: Flickable.StopAtBounds

    Rectangle {
        width: reader.width
        height: 200
        color: Theme.colors.surfaceContainer
    }
    HtmlMessageView {
        id: body
        objectName: "message"
        y: 200
        width: reader.width
        height: implicitHeight
        html: reader.html
        remoteImages: reader.remoteImages
    }
}
