import QtQuick
import QtQuick.Layouts
import Olvik

// The home shell: the three branches (mail, mailboxes, settings), each with
// its own page stack, a side rail from 840 px on and a bottom navigation bar
// below that, the compose buttons, and the slot where the bar of actions on
// selected messages replaces the navigation bar. The branches are one item
// whatever the width, so crossing 840 px keeps every stack and restarts
// nothing. Choosing the current branch again returns it to its first page.
Item {
    id: shell
    objectName: "homeShell"

    property var route
    property var extra
    property string title

    // The bar of actions on selected messages, shown while a selection is active.
    property Component selectionActions: Component { SelectionActions {} }
    property bool selectionActive: MessageSelection.active

    readonly property bool wide: width >= 840
    readonly property var destinations: [
        { "label": "Почта", "icon": Lucide.Mail },
        { "label": "Ящики", "icon": Lucide.Folders },
        { "label": "Настройки", "icon": Lucide.Settings }
    ]

    function go(index) { Router.goBranch(index, Router.currentBranch === index) }

    Component.onCompleted: MailRuntimeHost.shellShown(Window.window)

    Rectangle {
        id: rail
        objectName: "sideRail"
        visible: shell.wide
        width: visible ? 96 : 0
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        color: Theme.colors.surfaceContainerLow

        Column {
            anchors { top: parent.top; topMargin: 16; horizontalCenter: parent.horizontalCenter }
            spacing: 12

            FloatingButton {
                objectName: "railCompose"
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: Lucide.PenLine
                tooltip: "Написать"
                onClicked: Router.push("/compose")
            }
            Item { width: 1; height: 12 }
            Repeater {
                model: shell.destinations
                delegate: NavigationItem {
                    required property int index
                    required property var modelData
                    width: 88
                    label: modelData.label
                    glyph: modelData.icon
                    selected: Router.currentBranch === index
                    onActivated: shell.go(index)
                }
            }
        }
    }

    Rectangle {
        visible: shell.wide
        anchors { left: rail.right; top: parent.top; bottom: parent.bottom }
        width: 1
        color: Theme.colors.outlineVariant
    }

    StackLayout {
        id: branches
        objectName: "branches"
        anchors {
            left: rail.right; leftMargin: shell.wide ? 1 : 0
            right: parent.right; top: parent.top
            bottom: bottomBar.visible ? bottomBar.top : parent.bottom
        }
        currentIndex: Router.currentBranch
        // A branch is made when it is first shown, so the first screen makes
        // only its own pages.
        Repeater {
            model: 3
            delegate: Loader {
                id: branch
                required property int index
                readonly property bool current: Router.currentBranch === index
                active: false
                onCurrentChanged: if (current) active = true
                Component.onCompleted: active = current
                sourceComponent: PageStack { model: Router.branch(branch.index) }
            }
        }
    }

    BottomBarFrame {
        id: bottomBar
        objectName: "bottomBar"
        visible: !shell.wide || shell.selectionActive
        anchors { left: branches.left; right: parent.right; bottom: parent.bottom }

        Loader {
            width: parent.width
            active: shell.selectionActive
            sourceComponent: shell.selectionActions
        }
        Row {
            objectName: "navigationBar"
            visible: !shell.selectionActive && !shell.wide
            anchors.horizontalCenter: parent.horizontalCenter
            height: visible ? 64 : 0
            Repeater {
                model: shell.destinations
                delegate: NavigationItem {
                    required property int index
                    required property var modelData
                    width: Math.min(160, shell.width / 3)
                    height: 64
                    label: modelData.label
                    glyph: modelData.icon
                    selected: Router.currentBranch === index
                    onActivated: shell.go(index)
                }
            }
        }
    }

    // The height at the bottom that the compose button and the navigation bar take.
    readonly property real bottomClearance: composeButton.visible ? height - composeButton.y
                                            : bottomBar.visible ? bottomBar.height : 0

    FloatingButton {
        id: composeButton
        objectName: "composeButton"
        visible: !shell.wide && Router.currentBranch === 0 && !shell.selectionActive
        anchors { right: parent.right; bottom: bottomBar.top; margins: 16 }
        glyph: Lucide.PenLine
        text: "Написать"
        onClicked: Router.push("/compose")
    }
}
