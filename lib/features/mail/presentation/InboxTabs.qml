import QtQuick
import Olvik

// The inbox tab strip: the six tabs in a row that scrolls sideways, each with
// its icon, label and unread pill, the selected one on its category's
// container colour; a 2 px progress bar along the bottom while any account
// synchronises.
Rectangle {
    id: root

    required property var tabs
    property bool syncing: false
    signal chosen(string category)

    color: Theme.colors.surface
    implicitHeight: 60

    // Scrolls the strip so that `tab` is wholly on screen.
    function reveal(tab) {
        if (!tab) return
        const end = Math.max(0, strip.contentWidth - strip.width)
        if (tab.x < strip.contentX) strip.contentX = tab.x
        else if (tab.x + tab.width > strip.contentX + strip.width)
            strip.contentX = Math.min(end, tab.x + tab.width - strip.width)
    }

    // After the current change has settled: while a selection moves, the tab
    // left behind can still read as selected, and revealing it would scroll
    // the new one away.
    function revealSelected() {
        for (let i = 0; i < row.children.length; ++i)
            if (row.children[i].selected) reveal(row.children[i])
    }

    Flickable {
        id: strip
        anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
        contentWidth: row.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: row
            height: strip.height
            spacing: 8
            onPositioningComplete: Qt.callLater(root.revealSelected)

            Repeater {
                model: root.tabs
                delegate: Rectangle {
                    id: tab
                    required property var modelData
                    readonly property string category: modelData.category
                    readonly property var colours: Theme.category(category.length > 0 ? category : "important")
                    readonly property bool selected: modelData.selected
                    onSelectedChanged: if (selected) Qt.callLater(root.revealSelected)

                    objectName: "inboxTab_" + (category.length > 0 ? category : "all")
                    anchors.verticalCenter: parent.verticalCenter
                    height: 40
                    width: content.implicitWidth + 28
                    radius: 20
                    color: selected ? colours.container : "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: selected
                    Accessible.onPressAction: root.chosen(category)

                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: 6
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            glyph: tab.category.length > 0 ? Categories.icon(tab.category) : Lucide.Inbox
                            size: 18
                            color: tab.selected ? tab.colours.accent : Theme.colors.onSurfaceVariant
                        }
                        SelkoText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: tab.modelData.label
                            textStyle: tab.selected ? Theme.text.titleSmall : Theme.text.labelLarge
                            color: tab.selected ? tab.colours.onContainer : Theme.colors.onSurfaceVariant
                        }
                        Rectangle {
                            objectName: "pill"
                            visible: tab.modelData.pill.length > 0
                            anchors.verticalCenter: parent.verticalCenter
                            height: 20
                            width: Math.max(20, pillText.implicitWidth + 12)
                            radius: 10
                            color: tab.colours.accent
                            SelkoText {
                                id: pillText
                                anchors.centerIn: parent
                                text: tab.modelData.pill
                                textStyle: Theme.text.labelSmall
                                color: Theme.colors.surface
                            }
                        }
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: root.chosen(tab.category) }
                }
            }
        }
    }

    LinearProgress {
        objectName: "syncProgress"
        visible: root.syncing
        indeterminate: true
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 2
    }
}
