import QtQuick
import Olvik

// The app bar a list screen shows over its own while messages are selected:
// clear, "Выбрано: N" (every selected message, shown or not) and select all
// or none of `items`, the rows the screen shows (a message list, a row list
// or a list of message values).
Rectangle {
    id: bar
    objectName: "selectionAppBar"

    property var items: []
    readonly property bool allShownSelected: MessageSelection.count >= 0 && MessageSelection.allSelected(items)

    implicitHeight: 56
    color: Theme.colors.surface

    IconButton {
        id: clear
        objectName: "selectionClear"
        anchors { left: parent.left; leftMargin: 4; verticalCenter: parent.verticalCenter }
        glyph: Lucide.X
        tooltip: "Снять выбор"
        onClicked: MessageSelection.clear()
    }
    SelkoText {
        objectName: "selectionTitle"
        anchors {
            left: clear.right; leftMargin: 8; right: toggleAll.left; rightMargin: 8
            verticalCenter: parent.verticalCenter
        }
        text: "Выбрано: " + MessageSelection.count
        textStyle: Theme.text.titleLarge
        elide: Text.ElideRight
    }
    LinkButton {
        id: toggleAll
        objectName: "selectionToggleAll"
        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        text: bar.allShownSelected ? "Снять все" : "Выбрать все"
        onClicked: {
            if (bar.allShownSelected)
                MessageSelection.clear()
            else
                MessageSelection.selectAll(bar.items)
        }
    }
}
