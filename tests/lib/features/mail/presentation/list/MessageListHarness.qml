import QtQuick
import Olvik

// A message list filling the window, as a screen places it.
Rectangle {
    color: Theme.colors.surface
    property alias list: list

    MessageSliverList {
        id: list
        objectName: "list"
        anchors.fill: parent
        showCategory: true
        footer: LoadMoreFooter { width: ListView.view.width; loading: false; hasMore: false }
    }
}
