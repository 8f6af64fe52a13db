import QtQuick
import QtQuick.Controls
import Olvik

// The account filter of the inbox: the filtered account's avatar, or the
// all-accounts icon, opening a menu of "Все ящики" and every account.
Item {
    id: root

    required property var accounts
    required property var current // the filtered account; its id is "" for all accounts
    signal chosen(string accountId)

    implicitWidth: 48
    implicitHeight: 48
    Accessible.role: Accessible.Button
    Accessible.name: "Ящик"
    Accessible.onPressAction: menu.open()

    Rectangle {
        anchors.centerIn: parent
        width: 40; height: 40; radius: 20
        color: Theme.colors.onSurface
        opacity: hover.hovered ? 0.06 : 0
    }
    SenderAvatar {
        anchors.centerIn: parent
        visible: root.current.id !== ""
        size: 28
        name: root.current.senderName || ""
        address: root.current.email || ""
    }
    Icon {
        anchors.centerIn: parent
        visible: root.current.id === ""
        glyph: Lucide.Users
        size: 22
        color: Theme.colors.onSurfaceVariant
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: menu.open() }
    KeyPress { objectName: "accountFilterKeys"; anchors.margins: 4; onActivated: menu.open() }
    ToolTip.visible: hover.hovered && !menu.visible
    ToolTip.text: "Ящик"
    ToolTip.delay: 600

    Menu {
        id: menu
        objectName: "accountFilterMenu"
        y: root.height
        MenuItem {
            text: "Все ящики"
            checkable: true
            checked: root.current.id === ""
            onTriggered: root.chosen("")
        }
        Instantiator {
            model: root.accounts
            delegate: MenuItem {
                required property var modelData
                text: modelData.email
                checkable: true
                checked: root.current.id === modelData.id
                onTriggered: root.chosen(modelData.id)
            }
            onObjectAdded: (index, object) => menu.insertItem(index + 1, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
