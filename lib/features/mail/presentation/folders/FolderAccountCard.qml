import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Olvik

// One account on the mailboxes screen: its mark and address (a tap opens its
// settings), then its folders in role order with their unread counts, or a
// note while none has been synchronised yet.
AppCard {
    id: card

    property var account: ({})
    property FolderListModel folders
    property var iconOf: role => 0

    objectName: "accountFolders-" + account.email
    padding: 8

    Column {
        width: card.width - 2 * card.padding

        T.ItemDelegate {
            id: head
            objectName: "accountRow-" + card.account.email
            width: parent.width
            implicitHeight: 56
            leftPadding: 8
            rightPadding: 8
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Accessible.name: card.account.email
            onClicked: Router.push(AppRoutesForQml.accountSettings(card.account.id))
            contentItem: RowLayout {
                spacing: 12
                ProviderMark { provider: card.account.provider; size: 32 }
                SelkoText {
                    Layout.fillWidth: true
                    text: card.account.email
                    textStyle: Theme.text.titleMedium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Icon { glyph: Lucide.Settings; size: 20; color: Theme.colors.onSurfaceVariant }
            }
            background: Rectangle {
                radius: 14
                color: Theme.colors.onSurface
                opacity: head.down ? 0.06 : (head.hovered ? 0.04 : 0)
                FocusRing { control: head; controlRadius: 14 }
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }

        SelkoText {
            objectName: "noFoldersText"
            visible: card.folders !== null && card.folders.count === 0
            width: parent.width
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 12
            text: "Папки появятся после первой синхронизации."
            textStyle: Theme.text.bodyMedium
            color: Theme.selko.textMuted
            wrapMode: Text.Wrap
        }

        Repeater {
            model: card.folders
            delegate: ListRow {
                id: folderRow
                required property string path
                required property string role
                required property string title
                required property int unread
                required property string location
                objectName: "folderRow-" + path
                width: parent.width
                implicitHeight: 48
                glyph: card.iconOf(role)
                text: title
                trailing: unread > 0 ? countLabel : null
                onClicked: Router.push(location)
                Component {
                    id: countLabel
                    SelkoText {
                        objectName: "unreadCount"
                        text: String(folderRow.unread)
                        textStyle: Theme.text.labelLarge
                        color: Theme.colors.primary
                    }
                }
            }
        }
    }
}
