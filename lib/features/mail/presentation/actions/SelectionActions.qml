import QtQuick
import Olvik

// The bottom row of actions on the selected messages (the home shell shows
// it in its bottom bar): read or new, archive or bring back, delete, more.
// The selection is cleared before an action runs, so the bars go at once.
Item {
    id: actions
    objectName: "selectionActions"

    readonly property var rules: MessageSelection.count >= 0 ? MessageActions.actionsFor(MessageSelection.items) : ({})
    readonly property bool markRead: rules.seen === MessageAction.MarkRead
    readonly property bool restore: rules.onlyRestore === true

    implicitWidth: 360
    implicitHeight: 64

    function act(action) {
        const items = MessageSelection.items
        MessageSelection.clear()
        MessageActions.run(items, action)
    }

    component ActionButton: Item {
        id: button
        property int glyph: 0
        property string label: ""
        signal activated()
        width: actions.width / 4
        height: 64
        Accessible.role: Accessible.Button
        Accessible.name: label
        Column {
            anchors.centerIn: parent
            spacing: 4
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: button.glyph
                size: 22
                color: Theme.colors.onSurfaceVariant
            }
            SelkoText {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, button.width - 8)
                text: button.label
                textStyle: Theme.text.labelMedium
                color: Theme.colors.onSurfaceVariant
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: button.activated() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        KeyPress { controlRadius: 16; onActivated: button.activated() }
    }

    Row {
        anchors.fill: parent
        ActionButton {
            objectName: "selectionSeen"
            glyph: actions.markRead ? Lucide.MailOpen : Lucide.Mail
            label: actions.markRead ? "Прочитано" : "Новое"
            onActivated: actions.act(actions.markRead ? MessageAction.MarkRead : MessageAction.MarkUnread)
        }
        ActionButton {
            objectName: "selectionArchive"
            glyph: actions.restore ? Lucide.Inbox : Lucide.Archive
            label: actions.restore ? "Вернуть" : "В архив"
            onActivated: actions.act(actions.restore ? MessageAction.ToInbox : MessageAction.Archive)
        }
        ActionButton {
            objectName: "selectionTrash"
            glyph: Lucide.Trash2
            label: "Удалить"
            onActivated: actions.act(MessageAction.Trash)
        }
        ActionButton {
            objectName: "selectionMore"
            glyph: Lucide.Ellipsis
            label: "Ещё"
            onActivated: MessageActions.showMessageActions(MessageSelection.items, function() { MessageSelection.clear() })
        }
    }
}
