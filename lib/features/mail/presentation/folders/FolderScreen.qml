import QtQuick
import QtQuick.Templates as T
import Olvik

// One folder's messages: synchronised when opened and on pull-to-refresh (F5
// on the desktop), the cached rows, paging near the end, the last failure as
// a line above the list, the selection bar, and the reading pane from 840 px
// on. The view-model holds every decision; this file lays out and binds.
Item {
    id: screen
    objectName: "folderScreen"

    property var route: ({})
    property var extra
    property string title

    readonly property alias viewModel: vm

    FolderViewModel {
        id: vm
        objectName: "folderViewModel"
        accountId: screen.route.account || ""
        path: screen.route.path || ""
    }

    Shortcut {
        sequence: "F5"
        enabled: screen.visible
        onActivated: vm.refresh()
    }

    // While messages are selected, back clears them instead of leaving.
    function handleBack() { MessageSelection.clear() }
    Binding {
        target: Router
        property: "backHandler"
        value: screen
        when: screen.visible && MessageSelection.active
    }

    MailTwoPane {
        anchors.fill: parent
        listShown: screen.visible

        Item {
            MessageSliverList {
                id: list
                objectName: "folderList"
                anchors { fill: parent; topMargin: appBar.height }
                items: vm.content === FolderViewModel.List ? vm.rows : null
                showCategory: false
                // Always scrollable, so a pull refreshes a short list too.
                boundsBehavior: Flickable.DragOverBounds
                flickableDirection: Flickable.VerticalFlick
                readonly property real overshoot: originY - contentY

                header: Item {
                    width: list.width
                    height: errorLine.visible ? errorLine.implicitHeight : 0
                    SelkoText {
                        id: errorLine
                        objectName: "folderError"
                        visible: vm.errorText !== ""
                        width: parent.width
                        leftPadding: 20
                        rightPadding: 20
                        topPadding: 8
                        bottomPadding: 8
                        text: vm.errorText
                        textStyle: Theme.text.bodyMedium
                        color: Theme.colors.error
                        wrapMode: Text.Wrap
                    }
                }

                footer: Column {
                    width: list.width
                    readonly property real rest: Math.max(280, list.height
                                                               - (list.headerItem ? list.headerItem.height : 0) - 112)
                    Loader {
                        width: parent.width
                        height: vm.content === FolderViewModel.List ? implicitHeight : parent.rest
                        sourceComponent: vm.content === FolderViewModel.List ? moreFooter
                                       : vm.content === FolderViewModel.Empty ? emptyFolder : loading
                    }
                    Item { width: 1; height: 112 }
                }

                onContentYChanged: {
                    if (!moving && !dragging && !flicking) return
                    vm.listScrolled(originY + contentHeight - contentY - height)
                }
                // A resize re-wraps the error line above the rows, and the
                // list keeps its first row in place, which would hide the
                // line's top: a list that showed its top keeps showing it.
                property bool showsTop: true
                onMovementEnded: showsTop = contentY <= originY
                onCurrentIndexChanged: if (currentIndex > 0) showsTop = false
                onOriginYChanged: if (showsTop && !moving) contentY = originY
                onDragEnded: if (overshoot > 72) vm.refresh()

                T.ScrollBar.vertical: AppScrollbar { extraBottom: 112 }
            }

            Spinner {
                objectName: "folderRefreshIndicator"
                visible: vm.refreshing || list.overshoot > 8
                anchors.horizontalCenter: parent.horizontalCenter
                y: appBar.height + 8
                size: 28
                opacity: vm.refreshing ? 1 : Math.min(1, list.overshoot / 72)
            }

            Rectangle {
                id: appBar
                objectName: "folderAppBar"
                width: parent.width
                height: 64
                color: Theme.colors.surface
                Row {
                    anchors { left: parent.left; leftMargin: 4; right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: 4
                    IconButton {
                        objectName: "folderBack"
                        visible: Router.canPop
                        glyph: Lucide.ArrowLeft
                        tooltip: "Назад"
                        onClicked: Router.pop()
                    }
                    SelkoText {
                        objectName: "folderTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        leftPadding: Router.canPop ? 0 : 16
                        width: parent.width - 64
                        text: screen.route.title || "Папка"
                        textStyle: Theme.text.headlineSmall
                        elide: Text.ElideRight
                        Accessible.role: Accessible.Heading
                    }
                }
            }

            SelectionAppBar {
                objectName: "folderSelectionBar"
                visible: MessageSelection.active
                width: parent.width
                height: appBar.height
                z: 1
                items: vm.rows
            }
        }
    }

    Component {
        id: moreFooter
        LoadMoreFooter {
            loading: vm.loadingMore
            hasMore: vm.canLoadMore
            onLoadMore: vm.loadMore()
        }
    }

    Component {
        id: emptyFolder
        EmptyView {
            objectName: "folderEmpty"
            icon: vm.icon
            title: "Здесь пусто"
        }
    }

    Component {
        id: loading
        Item {
            Spinner { anchors.centerIn: parent; size: 32 }
        }
    }
}
