import QtQuick
import Olvik

// The actions sheet of one or more messages, opened by
// MessageActions.showMessageActions: the header, the categories to move them
// to, and the actions they offer. The root view holds the one instance.
BottomSheet {
    id: sheet
    objectName: "messageActionsSheet"

    readonly property var info: MessageActions.sheet
    readonly property bool several: (info.count || 0) > 1

    onClosed: MessageActions.closeSheet()

    // The sheet takes its height from the laid-out content, so the column is
    // laid out before it opens rather than at the next frame.
    Connections {
        target: MessageActions
        function onSheetChanged() {
            if (MessageActions.sheetOpen) {
                categories.forceLayout()
                column.forceLayout()
                sheet.open()
            } else {
                sheet.close()
            }
        }
    }

    component ActionRow: ListRow {
        property int act: MessageAction.MarkRead
        property bool destructive: false
        width: parent ? parent.width : 0
        ink: destructive ? Theme.colors.error : Theme.colors.onSurface
        iconInk: destructive ? Theme.colors.error : Theme.colors.onSurfaceVariant
        onClicked: MessageActions.pickAction(act)
    }

    Column {
        id: column
        width: parent.width
        spacing: 0

        SelkoText {
            objectName: "sheetTitle"
            width: parent.width
            text: sheet.info.title || ""
            textStyle: Theme.text.titleMedium
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        SelkoText {
            width: parent.width
            visible: text.length > 0
            text: sheet.info.subtitle || ""
            textStyle: Theme.text.bodySmall
            color: Theme.selko.textMuted
            elide: Text.ElideRight
        }
        Item { width: 1; height: 16 }
        SelkoText { text: "Переложить в"; textStyle: Theme.text.labelMedium; color: Theme.selko.textMuted }
        Item { width: 1; height: 8 }
        Flow {
            id: categories
            width: parent.width
            spacing: 8
            Repeater {
                model: sheet.info.categories || []
                delegate: Rectangle {
                    id: chip
                    required property string modelData
                    readonly property var colours: Theme.category(modelData)
                    objectName: "sheetCategory_" + modelData
                    implicitWidth: chipRow.implicitWidth + 32
                    implicitHeight: 40
                    radius: height / 2
                    color: colours.container
                    Accessible.role: Accessible.Button
                    Accessible.name: Categories.label(modelData)
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 8
                        Icon { glyph: Categories.icon(chip.modelData); size: 16; color: chip.colours.accent; anchors.verticalCenter: parent.verticalCenter }
                        SelkoText { text: Categories.label(chip.modelData); textStyle: Theme.text.labelLarge; color: chip.colours.onContainer }
                    }
                    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: MessageActions.pickCategory(chip.modelData) }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    KeyPress { onActivated: MessageActions.pickCategory(chip.modelData) }
                }
            }
        }
        Item { width: 1; height: 8 }
        SelkoText {
            width: parent.width
            text: sheet.several ? "Olvik запомнит отправителей и будет раскладывать их письма так же."
                                : "Olvik запомнит отправителя и будет раскладывать его письма так же."
            textStyle: Theme.text.bodySmall
            color: Theme.selko.textMuted
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 12 }
        Rectangle { width: parent.width; height: 1; color: Theme.colors.outlineVariant }

        ActionRow {
            objectName: "sheetSeen"
            act: sheet.info.seen
            glyph: act === MessageAction.MarkRead ? Lucide.MailOpen : Lucide.Mail
            text: act === MessageAction.MarkRead ? "Отметить прочитанным" : "Отметить непрочитанным"
        }
        ActionRow {
            objectName: "sheetFlag"
            act: sheet.info.flag
            glyph: Lucide.Flag
            text: act === MessageAction.Flag ? "Отметить флажком" : "Снять флажок"
        }
        ActionRow {
            objectName: "sheetToInbox"
            visible: sheet.info.canMoveToInbox === true
            act: MessageAction.ToInbox
            glyph: Lucide.Inbox
            text: "Вернуть во «Входящие»"
        }
        ActionRow {
            objectName: "sheetArchive"
            visible: sheet.info.canArchive === true
            act: MessageAction.Archive
            glyph: Lucide.Archive
            text: "В архив"
        }
        ActionRow {
            objectName: "sheetTrash"
            act: MessageAction.Trash
            destructive: true
            glyph: Lucide.Trash2
            text: sheet.info.deletesForever === true ? "Удалить навсегда" : "Удалить"
        }
        ActionRow {
            objectName: "sheetSpam"
            readonly property bool notSpam: sheet.info.areSpam === true
            act: notSpam ? MessageAction.NotSpam : MessageAction.Spam
            destructive: !notSpam
            glyph: notSpam ? Lucide.ShieldCheck : Lucide.ShieldAlert
            text: notSpam ? "Не спам" : "Это спам"
        }
    }
}
