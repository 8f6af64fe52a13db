import QtQuick
import QtQuick.Templates as T
import Olvik

// The inbox: all accounts' inbox mail in six category tabs, the account
// filter, the banners of failing accounts, the freshest code, and the rows or
// the tab's empty, error or loading view; paging near the end, pull-to-refresh
// (F5 on the desktop), and the reading pane from 840 px on. The view-model
// holds every decision; this file lays out and binds.
Item {
    id: screen
    objectName: "inboxScreen"

    property var route: ({})
    property var extra
    property string title

    readonly property real pinnedHeight: appBar.height + tabs.height
    readonly property alias viewModel: vm

    InboxViewModel {
        id: vm
        objectName: "inboxViewModel"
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
        id: panes
        anchors.fill: parent
        listShown: screen.visible

        Item {
            id: listScreen

            MessageSliverList {
                id: list
                objectName: "inboxList"
                // The list starts below the pinned bars, not under them: its
                // clip then keeps every press, drag and wheel on the bars from
                // reaching a row hidden beneath (pointer handlers there would
                // otherwise see events the bars already took).
                anchors { fill: parent; topMargin: screen.pinnedHeight }
                items: vm.content === InboxViewModel.List ? vm.rows : null
                showCategory: vm.categoryMarks
                // Always scrollable, so a pull refreshes a short list too.
                boundsBehavior: Flickable.DragOverBounds
                flickableDirection: Flickable.VerticalFlick
                readonly property real overshoot: originY - contentY
                // While the pointer rests on the list, a banner or code card
                // that goes away leaves its room behind, so the row under the
                // pointer does not move and a click lands where it was aimed;
                // the room goes once the pointer leaves or the list scrolls.
                header: Item {
                    id: headerBox
                    width: list.width
                    height: Math.max(body.implicitHeight, kept)
                    property real kept: 0
                    onHeightChanged: list.holdTop()
                    Connections {
                        target: body
                        function onImplicitHeightChanged() {
                            headerBox.kept = list.holdsRoom ? Math.max(headerBox.kept, body.implicitHeight) : body.implicitHeight
                        }
                    }
                    Connections {
                        target: list
                        function onHoldsRoomChanged() { if (!list.holdsRoom) headerBox.kept = body.implicitHeight }
                    }
                    Column {
                        id: body
                        width: list.width
                        topPadding: vm.problems.length > 0 || codeCard.active ? 8 : 0
                        bottomPadding: vm.problems.length > 0 || codeCard.active ? 8 : 0
                        spacing: 8
                        Repeater {
                            model: vm.problems
                            delegate: InboxProblemBanner {
                                required property var modelData
                                objectName: "problem_" + modelData.accountId
                                problem: modelData
                                x: 16
                                width: list.width - 32
                                onSignIn: Router.push(AppRoutesForQml.addAccount(modelData.provider, modelData.accountId))
                            }
                        }
                        Loader {
                            id: codeCard
                            objectName: "freshCodeCard"
                            active: vm.selectedCategory === "important" && vm.freshCode.code !== undefined
                            // An unloaded Loader keeps its last size; the column must skip it.
                            visible: active
                            height: active && item ? item.implicitHeight : 0
                            x: 16
                            width: list.width - 32
                            sourceComponent: FreshCodeCard {
                                item: vm.freshCode
                                onCopy: MessageActions.copyCode(vm.freshCode.code)
                                onOpen: {
                                    const pane = ReaderPane.maybeOf(list)
                                    if (pane) pane.open(item.accountId, item.mailbox, item.uid)
                                    else Router.push(AppRoutesForQml.message(item.accountId, item.mailbox, item.uid))
                                }
                            }
                        }
                    }
                }

                footer: Column {
                    width: list.width
                    readonly property real rest: Math.max(280, list.height
                                                               - (list.headerItem ? list.headerItem.height : 0) - 112)
                    Loader {
                        width: parent.width
                        height: vm.content === InboxViewModel.List ? implicitHeight : parent.rest
                        sourceComponent: vm.content === InboxViewModel.List ? moreFooter
                                       : vm.content === InboxViewModel.Empty ? emptyTab
                                       : vm.content === InboxViewModel.Error ? failed : loading
                    }
                    Item { width: 1; height: 112 }
                }

                onContentYChanged: {
                    if (!moving && !dragging && !flicking) return
                    vm.listScrolled(originY + contentHeight - contentY - height)
                }
                onDragEnded: if (overshoot > 72) vm.refresh()
                // Rows that arrive, another tab or filter, and banners or a code
                // card that appear keep a list shown from its top at its top.
                property bool keepAtTop: true
                function holdTop() { if (keepAtTop) Qt.callLater(positionViewAtBeginning) }
                onItemsChanged: { keepAtTop = true; holdTop() }
                onCountChanged: holdTop()
                onOriginYChanged: holdTop()
                onMovementStarted: keepAtTop = false
                onMovementEnded: keepAtTop = atYBeginning

                HoverHandler { id: listHover }
                readonly property bool holdsRoom: listHover.hovered && !moving

                T.ScrollBar.vertical: AppScrollbar { extraBottom: 112 }
            }

            Spinner {
                objectName: "refreshIndicator"
                visible: vm.refreshing || list.overshoot > 8
                anchors.horizontalCenter: parent.horizontalCenter
                y: screen.pinnedHeight - 4
                size: 28
                opacity: vm.refreshing ? 1 : Math.min(1, list.overshoot / 72)
            }

            Rectangle {
                id: appBar
                objectName: "inboxAppBar"
                width: parent.width
                height: 64
                color: Theme.colors.surface
                SelkoText {
                    anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                    text: "Входящие"
                    textStyle: Theme.text.headlineSmall
                }
                Row {
                    anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    AccountFilterButton {
                        objectName: "accountFilterButton"
                        visible: vm.filterVisible
                        accounts: vm.accounts
                        current: vm.filterAccount
                        onChosen: accountId => vm.accountFilter = accountId
                    }
                    IconButton {
                        objectName: "searchButton"
                        glyph: Lucide.Search
                        tooltip: "Поиск"
                        onClicked: Router.push("/search")
                    }
                }
            }

            SelectionAppBar {
                objectName: "inboxSelectionBar"
                visible: MessageSelection.active
                width: parent.width
                height: appBar.height
                z: 1
                items: vm.rows
            }

            InboxTabs {
                id: tabs
                objectName: "inboxTabs"
                anchors.top: appBar.bottom
                width: parent.width
                tabs: vm.tabs
                syncing: vm.syncing
                onChosen: category => vm.selectedCategory = category
            }
        }
    }

    Component {
        id: moreFooter
        LoadMoreFooter {
            loading: vm.pagingLoading
            hasMore: vm.hasMore
            onLoadMore: vm.loadMore()
        }
    }

    Component {
        id: emptyTab
        EmptyView {
            objectName: "inboxEmpty"
            readonly property string category: vm.selectedCategory.length > 0 ? vm.selectedCategory : "important"
            readonly property var colours: Theme.category(category)
            icon: vm.emptyLoading ? Lucide.Inbox
                                  : vm.selectedCategory.length > 0 ? Categories.icon(vm.selectedCategory) : Lucide.Inbox
            iconColor: colours.accent
            circleColor: colours.container
            title: vm.emptyTitle
            text: vm.emptyText
            action: vm.chips.length > 0 ? chipsHint : null
        }
    }

    Component {
        id: chipsHint
        InboxChips {
            chips: vm.chips
            maxWidth: list.width - 64
            onChosen: category => vm.selectedCategory = category
        }
    }

    Component {
        id: failed
        EmptyView {
            objectName: "inboxError"
            icon: Lucide.TriangleAlert
            iconColor: Theme.colors.error
            circleColor: Theme.colors.errorContainer
            title: "Не удалось открыть почту"
            text: vm.errorText
        }
    }

    Component {
        id: loading
        Item {
            Spinner { anchors.centerIn: parent; size: 32 }
        }
    }
}
