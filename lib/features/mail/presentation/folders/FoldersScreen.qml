import QtQuick
import QtQuick.Templates as T
import Olvik

// "Ящики": one card per account with its folders and unread counts, and
// "Добавить ящик" after the last one; a card's head opens the account's
// settings, a folder row its list. Pull-to-refresh (F5 on the desktop)
// synchronises every account. The view-model holds every decision.
Item {
    id: screen
    objectName: "foldersScreen"

    property var route: ({})
    property var extra
    property string title

    FoldersViewModel {
        id: vm
        objectName: "foldersViewModel"
    }

    Shortcut {
        sequence: "F5"
        enabled: screen.visible
        onActivated: vm.refresh()
    }

    ListView {
        id: list
        objectName: "foldersList"
        anchors { fill: parent; topMargin: appBar.height }
        model: vm.accounts
        spacing: 16
        // Always scrollable, so a pull refreshes a short list too.
        boundsBehavior: Flickable.DragOverBounds
        flickableDirection: Flickable.VerticalFlick
        readonly property real overshoot: originY - contentY
        onDragEnded: if (overshoot > 72) vm.refresh()

        header: Item { width: list.width; height: 8 }
        delegate: FolderAccountCard {
            required property var modelData
            x: 16
            width: list.width - 32
            account: modelData
            folders: vm.folders(modelData.id)
            iconOf: role => vm.roleIcon(role)
        }
        footer: Item {
            width: list.width
            height: 16 + addButton.height + 112
            TonalButton {
                id: addButton
                objectName: "addMailboxButton"
                x: 16
                y: 16
                text: "Добавить ящик"
                leftPadding: 20
                contentItem: Row {
                    spacing: 8
                    Icon { glyph: Lucide.Plus; size: 18; color: addButton.ink; anchors.verticalCenter: parent.verticalCenter }
                    SelkoText {
                        text: addButton.text
                        textStyle: Theme.text.labelLarge
                        color: addButton.ink
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                onClicked: addSheet.open()
            }
        }

        T.ScrollBar.vertical: AppScrollbar { extraBottom: 112 }
    }

    Spinner {
        objectName: "foldersRefreshIndicator"
        visible: vm.refreshing || list.overshoot > 8
        anchors.horizontalCenter: parent.horizontalCenter
        y: 120 - size / 2
        size: 28
        opacity: vm.refreshing ? 1 : Math.min(1, list.overshoot / 72)
    }

    Rectangle {
        id: appBar
        objectName: "foldersAppBar"
        width: parent.width
        height: 64
        color: Theme.colors.surface
        SelkoText {
            anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
            text: "Ящики"
            textStyle: Theme.text.headlineSmall
            Accessible.role: Accessible.Heading
        }
    }

    AddAccountSheet { id: addSheet; objectName: "addAccountSheet" }
}
