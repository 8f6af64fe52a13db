import QtQuick
import Olvik

// The list every mail screen shows: conversations folded at their newest
// message under day headers, unfoldable; swipe right for read or new, left
// to archive or bring back; taps open, long presses and avatar taps select.
// `items` is the screen's message list; `rows` holds the list's own state
// (hidden and unfolded rows) for as long as the view lives. A mouse drag
// swipes and a press-and-hold selects, as a finger does. From the keyboard
// the list takes the focus with Tab; Up and Down move between the message
// rows, Enter opens the current one and Space selects it.
ListView {
    id: list
    objectName: "messageSliverList"

    property MessageListModel items: null
    property bool showCategory: false
    readonly property alias rows: rows

    model: MessageRowList { id: rows; items: list.items }
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    function activate(index, accountId, mailbox, uid, from) {
        if (MessageSelection.active) {
            rows.toggleSelection(index)
            return
        }
        const pane = ReaderPane.maybeOf(from)
        if (pane)
            pane.open(accountId, mailbox, uid)
        else
            Router.push(AppRoutesForQml.message(accountId, mailbox, uid))
    }
    function reportViewport() {
        if (count === 0) return
        const first = indexAt(0, contentY)
        const last = indexAt(0, contentY + height - 1)
        rows.setViewport(first < 0 ? 0 : first, last < 0 ? count - 1 : last)
    }
    activeFocusOnTab: true
    currentIndex: -1
    highlightFollowsCurrentItem: false
    keyNavigationEnabled: false
    function moveCurrent(step) {
        const next = rows.nextMessageRow(currentIndex, step)
        if (next < 0) return
        currentIndex = next
        positionViewAtIndex(next, ListView.Contain)
    }
    // The focused list always has a current row, also once rows come into an
    // empty one (a tab chosen from the keyboard), so Space and Enter act.
    function keepCurrent() { if (activeFocus && (currentIndex < 0 || currentIndex >= count)) moveCurrent(1) }
    onActiveFocusChanged: keepCurrent()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Down) moveCurrent(1)
        else if (event.key === Qt.Key_Up) moveCurrent(-1)
        else if (event.key === Qt.Key_Space && currentItem) rows.toggleSelection(currentIndex)
        else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && currentItem) currentItem.activate()
        else return
        event.accepted = true
    }

    onContentYChanged: Qt.callLater(reportViewport)
    onHeightChanged: Qt.callLater(reportViewport)
    onCountChanged: {
        Qt.callLater(reportViewport)
        Qt.callLater(keepCurrent)
    }

    delegate: Item {
        id: row

        required property int index
        required property int kind
        required property string rowKey
        required property string key
        required property string headerText
        required property string title
        required property string avatarName
        required property string avatarAddress
        required property string subjectText
        required property string preview
        required property string dateText
        required property bool seen
        required property bool flagged
        required property bool hasAttachments
        required property int threadSize
        required property string code
        required property string category
        required property string accountLabel
        required property bool outgoing
        required property var selected
        required property var expanded
        required property bool restores
        required property string accountId
        required property string mailbox
        required property var uid

        readonly property ReaderPaneScope pane: ReaderPane.maybeOf(row)
        function activate() {
            if (kind === MessageRowList.Message) list.activate(index, accountId, mailbox, uid, row)
        }

        width: ListView.view.width
        height: loader.height

        Loader {
            id: loader
            width: parent.width
            sourceComponent: row.kind === MessageRowList.Header ? headerRow
                           : row.kind === MessageRowList.Thread ? threadRow : messageRow
        }

        Component {
            id: headerRow
            Item {
                width: row.width
                height: 36
                SelkoText {
                    anchors { left: parent.left; leftMargin: 16; bottom: parent.bottom; bottomMargin: 4 }
                    text: row.headerText
                    textStyle: Theme.text.labelMedium
                    color: Theme.selko.textMuted
                }
            }
        }

        Component {
            id: messageRow
            SwipeActionRow {
                objectName: "messageRow"
                width: row.width
                start: MessageSelection.active ? null : seenAction
                end: MessageSelection.active ? null : archiveAction

                SwipeAction {
                    id: seenAction
                    icon: row.seen ? Lucide.Mail : Lucide.MailOpen
                    label: row.seen ? "Новое" : "Прочитано"
                    color: Theme.selko.brand
                    onTriggered: rows.toggleSeen(row.index)
                }
                SwipeAction {
                    id: archiveAction
                    icon: row.restores ? Lucide.Inbox : Lucide.Archive
                    label: row.restores ? "Вернуть" : "В архив"
                    color: row.restores ? Theme.selko.brand : Theme.selko.positive
                    dismisses: true
                    onTriggered: rows.archiveOrRestore(row.index)
                }

                MessageTile {
                    width: row.width
                    title: row.title
                    subject: row.subjectText
                    preview: row.preview
                    dateText: row.dateText
                    unread: !row.seen
                    flagged: row.flagged
                    hasAttachments: row.hasAttachments
                    threadSize: row.threadSize
                    code: row.code
                    category: row.category
                    avatarName: row.avatarName
                    avatarAddress: row.avatarAddress
                    showCategory: list.showCategory
                    accountLabel: row.accountLabel
                    outgoing: row.outgoing
                    selected: row.selected
                    expanded: row.expanded
                    open: row.pane !== null && row.pane.selectedKey === row.rowKey
                    current: list.activeFocus && row.ListView.isCurrentItem
                    onTapped: list.activate(row.index, row.accountId, row.mailbox, row.uid, row)
                    onLongPressed: rows.toggleSelection(row.index)
                    onAvatarTapped: rows.toggleSelection(row.index)
                    onToggleThread: rows.toggleThread(row.index)
                }
            }
        }

        Component {
            id: threadRow
            Item {
                id: threadBox
                width: row.width
                height: thread.ready ? entriesColumn.height : 8
                property var entries: []
                MessageThread {
                    id: thread
                    accountId: row.accountId
                    mailbox: row.mailbox
                    uid: row.uid
                    onValueApplied: threadBox.entries = rows.threadEntries(thread, row.key)
                }
                Rectangle {
                    anchors.fill: parent
                    color: Theme.colors.surfaceContainerLow
                    visible: thread.ready
                }
                Column {
                    id: entriesColumn
                    width: parent.width
                    Repeater {
                        model: threadBox.entries
                        delegate: Rectangle {
                            id: entry
                            required property var modelData
                            width: entriesColumn.width
                            height: Math.max(44, lines.implicitHeight + 12)
                            color: row.pane !== null && row.pane.selectedKey === modelData.key
                                   ? Theme.colors.surfaceContainerHigh : "transparent"
                            Column {
                                id: lines
                                anchors { left: parent.left; leftMargin: 72; right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                                Item {
                                    width: parent.width
                                    height: sender.implicitHeight
                                    SelkoText {
                                        id: sender
                                        anchors { left: parent.left; right: when.left; rightMargin: 8 }
                                        text: entry.modelData.sender
                                        textStyle: Theme.text.labelLarge
                                        font.weight: entry.modelData.unread ? Font.ExtraBold : Font.DemiBold
                                        maximumLineCount: 1
                                        elide: Text.ElideRight
                                    }
                                    SelkoText {
                                        id: when
                                        anchors.right: parent.right
                                        text: entry.modelData.dateText
                                        textStyle: Theme.text.labelSmall
                                        color: Theme.selko.textMuted
                                    }
                                }
                                SelkoText {
                                    width: parent.width
                                    visible: text.length > 0
                                    text: entry.modelData.preview
                                    textStyle: Theme.text.bodySmall
                                    color: Theme.selko.textMuted
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                            }
                            TapHandler {
                                gesturePolicy: TapHandler.ReleaseWithinBounds
                                onTapped: {
                                    const pane = ReaderPane.maybeOf(entry)
                                    if (pane)
                                        pane.open(entry.modelData.accountId, entry.modelData.mailbox, entry.modelData.uid)
                                    else
                                        Router.push(AppRoutesForQml.message(entry.modelData.accountId, entry.modelData.mailbox, entry.modelData.uid))
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
