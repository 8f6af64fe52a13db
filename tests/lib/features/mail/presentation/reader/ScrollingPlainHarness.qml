import QtQuick
import QtQuick.Layouts
import Olvik

// The plain view as the reader holds it: in a column, in a Flickable.
Rectangle {
    id: page
    color: Theme.colors.surface

    property string text
    property alias flick: flick

    Flickable {
        id: flick
        objectName: "flick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        ColumnLayout {
            id: column
            width: flick.width
            Text { text: "Заголовок"; textFormat: Text.PlainText; Layout.preferredHeight: 200 }
            PlainMessageView {
                objectName: "message"
                Layout.fillWidth: true
                text: page.text
            }
        }
    }
}
