import QtQuick
import QtQuick.Layouts
import Olvik

// The reader of one message: the page of "/message/:account/:uid" (values in
// `route`) and the reading pane's content (`inPane`, closed through `close`).
// All state and decisions live in its MessageViewModel.
Item {
    id: root

    property var route: ({})
    property var extra
    property string title
    property string accountId: route.account || ""
    property string mailbox: route.mailbox || "INBOX"
    property var uid: route.uid || 0
    property bool inPane: false
    readonly property alias viewModel: vm
    signal close()

    MessageViewModel {
        id: vm
        objectName: "messageViewModel"
        accountId: root.accountId
        mailbox: root.mailbox
        uid: root.uid
        inPane: root.inPane
        onCloseRequested: root.close()
    }

    RowLayout {
        id: topBar
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 8; rightMargin: 8 }
        height: 56
        spacing: 0
        IconButton {
            visible: root.inPane || Router.canPop
            glyph: root.inPane ? Lucide.X : Lucide.ArrowLeft
            tooltip: root.inPane ? "Закрыть" : "Назад"
            onClicked: root.inPane ? root.close() : Router.pop()
        }
        Item { Layout.fillWidth: true }
        RowLayout {
            visible: vm.state === MessageViewModel.Loaded
            spacing: 0
            IconButton {
                objectName: "flagButton"
                glyph: Lucide.Flag
                ink: vm.flagged ? Theme.selko.codes.accent : Theme.colors.onSurfaceVariant
                tooltip: vm.flagged ? "Снять флажок" : "Флажок"
                onClicked: vm.toggleFlag()
            }
            IconButton {
                objectName: "archiveButton"
                glyph: vm.restoreOffered ? Lucide.Inbox : Lucide.Archive
                tooltip: vm.restoreOffered ? "Во «Входящие»" : "В архив"
                onClicked: vm.archiveOrRestore()
            }
            IconButton {
                objectName: "deleteButton"
                glyph: Lucide.Trash2
                tooltip: "Удалить"
                onClicked: vm.trash()
            }
            IconButton {
                objectName: "moreButton"
                glyph: Lucide.Ellipsis
                tooltip: "Ещё"
                onClicked: vm.showActions()
            }
        }
    }

    Spinner {
        anchors.centerIn: parent
        visible: vm.state === MessageViewModel.Loading
    }

    EmptyView {
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        visible: vm.state === MessageViewModel.Error || vm.state === MessageViewModel.Missing
        icon: Lucide.MailOpen
        title: vm.state === MessageViewModel.Error ? "Не удалось открыть письмо" : "Письма больше нет"
        text: vm.state === MessageViewModel.Error ? vm.errorText : "Его удалили или перенесли с другого устройства."
    }

    Flickable {
        id: flick
        objectName: "messageContent"
        visible: vm.state === MessageViewModel.Loaded
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: replyBar.top }
        contentWidth: width
        contentHeight: content.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // On its own page the message takes the reading keys at once; in the
        // reading pane once something in it has the focus.
        focus: !root.inPane
        Keys.onPressed: event => event.accepted = flickKeys.key(event)

        FlickScroller {
            id: flickKeys
            target: flick
        }

        ColumnLayout {
            id: content
            x: 20
            y: 8
            width: flick.width - 40
            spacing: 16

            TextEdit {
                Layout.fillWidth: true
                text: vm.subject
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Theme.text.headlineSmall.font
                color: Theme.colors.onSurface
                selectionColor: Theme.colors.primaryContainer
                selectedTextColor: Theme.colors.onPrimaryContainer
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                CategoryBadge {
                    objectName: "categoryBadge"
                    category: vm.category || "important"
                    onTapped: categorySheet.open()
                }
                SelkoText {
                    Layout.fillWidth: true
                    text: vm.categoryReason
                    textStyle: Theme.text.bodySmall
                    color: Theme.selko.textMuted
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }

            Repeater {
                model: vm.threadBefore
                delegate: MessageThreadCard {
                    required property var modelData
                    message: modelData
                    screen: vm
                }
            }
            Rectangle {
                Layout.fillWidth: true
                visible: vm.threadBefore.length > 0
                implicitHeight: 1
                color: Theme.colors.outlineVariant
            }

            MessageSenderHeader {
                Layout.fillWidth: true
                header: vm.header
            }

            AppCard {
                objectName: "codeCard"
                Layout.fillWidth: true
                visible: vm.code.length > 0
                implicitWidth: 280
                implicitHeight: 84
                color: Theme.selko.codes.container
                tappable: true
                onTapped: vm.copyCode()
                Column {
                    anchors { left: parent.left; right: copyIcon.left; verticalCenter: parent.verticalCenter }
                    spacing: 2
                    SelkoText {
                        text: "Код подтверждения"
                        textStyle: Theme.text.labelMedium
                        color: Theme.selko.codes.onContainer
                    }
                    SelkoText {
                        text: vm.code
                        textStyle: Theme.text.code
                        color: Theme.selko.codes.onContainer
                    }
                }
                Icon {
                    id: copyIcon
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    glyph: Lucide.Copy
                    size: 22
                    color: Theme.selko.codes.accent
                }
            }

            Loader {
                Layout.fillWidth: true
                active: vm.body !== null
                sourceComponent: MessageBodyParts {
                    body: vm.body
                    screen: vm
                }
            }

            Rectangle {
                Layout.fillWidth: true
                visible: vm.threadAfter.length > 0
                implicitHeight: 1
                color: Theme.colors.outlineVariant
            }
            Repeater {
                model: vm.threadAfter
                delegate: MessageThreadCard {
                    required property var modelData
                    message: modelData
                    screen: vm
                }
            }
        }
    }

    Rectangle {
        id: replyBar
        visible: vm.state === MessageViewModel.Loaded
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: visible ? 72 : 0
        color: Theme.colors.surface
        Rectangle { width: parent.width; height: 1; color: Theme.colors.outlineVariant }
        RowLayout {
            anchors { fill: parent; leftMargin: 16; rightMargin: 12 }
            spacing: 4
            FilledButton {
                objectName: "replyButton"
                Layout.fillWidth: true
                text: "Ответить"
                onClicked: vm.reply("reply")
            }
            IconButton {
                objectName: "replyAllButton"
                visible: vm.replyAllOffered
                glyph: Lucide.ReplyAll
                tooltip: "Ответить всем"
                onClicked: vm.reply("replyAll")
            }
            IconButton {
                objectName: "forwardButton"
                glyph: Lucide.Forward
                tooltip: "Переслать"
                onClicked: vm.reply("forward")
            }
        }
    }

    MessageCategorySheet {
        id: categorySheet
        screen: vm
    }

    AppDialog {
        id: linkDialog
        objectName: "linkDialog"
        title: "Открыть ссылку?"
        text: vm.linkQuestion
        visible: vm.linkQuestion !== ""
        onClosed: vm.answerLink(false)
        LinkButton { objectName: "linkCancelButton"; text: "Отмена"; onClicked: vm.answerLink(false) }
        LinkButton { objectName: "linkOpenButton"; text: "Открыть"; onClicked: vm.answerLink(true) }
    }
}
