import QtQuick
import Olvik

// The band under a message list: a spinner while a page loads, else
// "Показать ещё" while more can be loaded, else "Это все письма".
Item {
    id: footer
    objectName: "loadMoreFooter"

    property bool loading: false
    property bool hasMore: false
    signal loadMore()

    implicitWidth: 320
    implicitHeight: 44

    Spinner {
        objectName: "loadMoreSpinner"
        anchors.centerIn: parent
        visible: footer.loading
        size: 20
        lineWidth: 2
    }
    LinkButton {
        objectName: "loadMoreButton"
        anchors.centerIn: parent
        visible: !footer.loading && footer.hasMore
        text: "Показать ещё"
        onClicked: footer.loadMore()
    }
    SelkoText {
        objectName: "loadMoreEnd"
        anchors.centerIn: parent
        visible: !footer.loading && !footer.hasMore
        text: "Это все письма"
        textStyle: Theme.text.labelMedium
        color: Theme.selko.textMuted
    }
}
