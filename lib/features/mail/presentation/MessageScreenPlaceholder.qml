import QtQuick
import QtQuick.Layouts
import Olvik

// Stands in the reading pane for the message screen, which replaces it: the
// selected message's identity and a button that closes the pane.
Item {
    id: root

    property string accountId
    property string mailbox
    property var uid
    signal close()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 8
            IconButton {
                glyph: Lucide.X
                tooltip: "Закрыть"
                onClicked: root.close()
            }
        }
        EmptyView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            icon: Lucide.MailOpen
            title: "Письмо"
            text: root.accountId + "\n" + root.mailbox + "\n" + root.uid
        }
    }
}
