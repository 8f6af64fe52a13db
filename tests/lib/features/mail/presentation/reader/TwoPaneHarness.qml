import QtQuick
import Olvik

// A list screen in the two panes: a few rows that open their message in the
// pane when there is one.
Rectangle {
    id: page
    color: Theme.colors.surface

    MailTwoPane {
        id: pane
        objectName: "pane"
        anchors.fill: parent

        ListView {
            id: list
            model: 6
            delegate: Rectangle {
                id: row
                required property int index
                readonly property var scope: ReaderPane.maybeOf(row)
                width: ListView.view.width
                height: 72
                color: scope && scope.hasSelection && scope.selectedUid === index + 1
                       ? Theme.colors.secondaryContainer : "transparent"
                SelkoText {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    text: "Письмо " + (row.index + 1)
                    textStyle: Theme.text.titleSmall
                }
            }
        }
    }
}
