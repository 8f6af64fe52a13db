import QtQuick
import Olvik

// A list screen with its reading pane: at 840 px and wider, the list (420 px),
// a 1 px divider and the open message (or "Выберите письмо"); narrower, the
// list alone. The list is held by one item throughout, so it keeps its state
// when the layout switches. Rows find the pane with ReaderPane.maybeOf(row).
Item {
    id: root

    // The list screen.
    default property alias child: listHolder.data
    readonly property alias scope: paneScope
    // Whether the list is on screen (its page is on top); a narrowed pane's
    // message continues as a page only then.
    property bool listShown: true

    readonly property bool wide: width >= 840

    ReaderPaneScope {
        id: paneScope
        wide: root.wide
        listShown: root.listShown && root.visible
        onContinueAsPage: route => Router.push(route)
    }

    Item {
        id: listHolder
        readonly property ReaderPaneScope readerPaneScope: paneScope
        width: root.wide ? 420 : root.width
        height: root.height
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i)
                children[i].anchors.fill = listHolder
        }
    }

    Rectangle {
        visible: root.wide
        x: 420
        width: 1
        height: root.height
        color: Theme.colors.outlineVariant
    }

    Item {
        id: reader
        visible: root.wide
        x: 421
        width: root.width - x
        height: root.height

        // Keyed by the selected message: another message gets a new screen.
        Repeater {
            model: root.wide && paneScope.hasSelection ? [paneScope.selectedKey] : []
            delegate: MessageScreen {
                width: reader.width
                height: reader.height
                inPane: true
                accountId: paneScope.selectedAccountId
                mailbox: paneScope.selectedMailbox
                uid: paneScope.selectedUid
                onClose: paneScope.close()
            }
        }

        Column {
            anchors.centerIn: parent
            visible: !paneScope.hasSelection
            spacing: 12
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: Lucide.MailOpen
                size: 40
                color: Theme.selko.textFaint
            }
            SelkoText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Выберите письмо"
                textStyle: Theme.text.bodyLarge
                color: Theme.selko.textMuted
            }
        }
    }
}
