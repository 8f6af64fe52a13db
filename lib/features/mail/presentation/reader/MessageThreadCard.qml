import QtQuick
import QtQuick.Layouts
import Olvik

// Another message of the open message's thread: avatar, name ("Вы" for the
// user's own), date and the preview; a tap unfolds its body below.
AppCard {
    id: card

    required property var message
    required property MessageViewModel screen
    property bool expanded: false

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * padding
    padding: 14
    tappable: true
    onTapped: expanded = !expanded

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            SenderAvatar {
                Layout.alignment: Qt.AlignTop
                size: 44
                name: card.message.name
                address: card.message.address
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    Layout.fillWidth: true
                    SelkoText {
                        Layout.fillWidth: true
                        text: card.message.name
                        textStyle: Theme.text.titleSmall
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    SelkoText {
                        text: card.message.date
                        textStyle: Theme.text.bodySmall
                        color: Theme.selko.textMuted
                    }
                }
                SelkoText {
                    Layout.fillWidth: true
                    text: card.message.text
                    textStyle: Theme.text.bodyMedium
                    color: Theme.selko.textMuted
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: card.expanded ? 1 : 2
                }
            }
        }

        Loader {
            Layout.fillWidth: true
            active: card.expanded
            visible: active
            sourceComponent: MessageBodyParts {
                body: card.screen.bodyFor(card.message.key)
                screen: card.screen
            }
        }
    }
}
