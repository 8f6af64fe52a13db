import QtQuick
import Olvik

// The reader of one message as the reading pane shows it.
Rectangle {
    id: page
    property string accountId
    property string mailbox: "INBOX"
    property var uid: 0
    color: Theme.colors.surface

    MessageScreen {
        objectName: "screen"
        anchors.fill: parent
        inPane: true
        accountId: page.accountId
        mailbox: page.mailbox
        uid: page.uid
    }
}
