import QtQuick
import QtQuick.Templates as T
import Olvik

// Search over the cached mail as the user types, with the search on the
// servers offered below the hits, and the reading pane from 840 px on. It
// lies outside the home shell, so it carries the bar of actions on selected
// messages itself. The view-model holds every decision; this file lays out
// and binds.
Item {
    id: screen
    objectName: "searchScreen"

    property var route: ({})
    property var extra
    property string title

    readonly property alias viewModel: vm

    SearchViewModel {
        id: vm
        objectName: "searchViewModel"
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
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: actionsBar.top }
        listShown: screen.visible

        Item {
            id: listScreen

            EmptyView {
                objectName: "searchPrompt"
                visible: vm.content === SearchViewModel.Prompt
                anchors { fill: parent; topMargin: appBar.height }
                icon: Lucide.Search
                title: "Что ищем?"
                text: "Имя, адрес, тема или слово из письма."
            }

            MessageSliverList {
                id: list
                objectName: "searchList"
                visible: vm.content !== SearchViewModel.Prompt
                anchors { fill: parent; topMargin: appBar.height }
                items: vm.content === SearchViewModel.List ? vm.results : null
                showCategory: true
                onItemsChanged: positionViewAtBeginning()

                footer: Column {
                    width: list.width
                    topPadding: 8
                    bottomPadding: 112
                    spacing: 8

                    Item {
                        width: parent.width
                        height: 48
                        visible: vm.content !== SearchViewModel.List
                        Spinner {
                            anchors.centerIn: parent
                            visible: vm.content === SearchViewModel.Loading
                            size: 28
                        }
                        SelkoText {
                            objectName: "searchNothing"
                            anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
                            visible: vm.content === SearchViewModel.Empty || vm.content === SearchViewModel.Error
                            text: vm.content === SearchViewModel.Error ? vm.errorText : "Среди загруженных писем ничего нет."
                            textFormat: Text.PlainText
                            textStyle: Theme.text.bodyMedium
                            color: Theme.selko.textMuted
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.Wrap
                        }
                    }

                    Spinner {
                        objectName: "serverSearchSpinner"
                        visible: vm.serverLine === SearchViewModel.Searching
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 28
                    }
                    SelkoText {
                        objectName: "serverSearchResult"
                        visible: vm.serverLine === SearchViewModel.Done || vm.serverLine === SearchViewModel.Failed
                        x: 16
                        width: parent.width - 32
                        text: vm.serverText
                        textFormat: Text.PlainText
                        textStyle: Theme.text.bodyMedium
                        color: vm.serverLine === SearchViewModel.Failed ? Theme.colors.error : Theme.selko.textMuted
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    TonalButton {
                        id: serverButton
                        objectName: "serverSearchButton"
                        visible: vm.serverLine === SearchViewModel.Offer || vm.serverLine === SearchViewModel.Failed
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Искать и в старых письмах"
                        contentItem: Row {
                            spacing: 8
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                glyph: Lucide.Server
                                size: 18
                                color: serverButton.ink
                            }
                            SelkoText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: serverButton.text
                                textStyle: Theme.text.labelLarge
                                color: serverButton.ink
                            }
                        }
                        onClicked: vm.searchServer()
                    }
                }

                T.ScrollBar.vertical: AppScrollbar {}
            }

            Rectangle {
                id: appBar
                objectName: "searchAppBar"
                width: parent.width
                height: 64
                color: Theme.colors.surface

                IconButton {
                    id: back
                    objectName: "searchBack"
                    anchors { left: parent.left; leftMargin: 4; verticalCenter: parent.verticalCenter }
                    glyph: Lucide.ArrowLeft
                    tooltip: "Назад"
                    onClicked: Router.back()
                }
                T.TextField {
                    id: field
                    objectName: "searchField"
                    anchors {
                        left: back.right; leftMargin: 4
                        right: clearButton.visible ? clearButton.left : parent.right; rightMargin: 8
                        verticalCenter: parent.verticalCenter
                    }
                    implicitHeight: 48
                    leftPadding: 0
                    rightPadding: 0
                    focus: true
                    verticalAlignment: TextInput.AlignVCenter
                    font: Theme.text.bodyLarge.font
                    color: Theme.colors.onSurface
                    placeholderText: "Поиск по почте"
                    placeholderTextColor: Theme.selko.textMuted
                    selectionColor: Theme.colors.primaryContainer
                    selectedTextColor: Theme.colors.onPrimaryContainer
                    inputMethodHints: Qt.ImhNoPredictiveText
                    EnterKey.type: Qt.EnterKeySearch
                    Accessible.name: placeholderText
                    onTextChanged: vm.text = text
                    onAccepted: vm.searchServer()
                    Component.onCompleted: forceActiveFocus()
                    SelkoText {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !field.length && !field.preeditText
                        text: field.placeholderText
                        textStyle: Theme.text.bodyLarge
                        color: field.placeholderTextColor
                    }
                }
                IconButton {
                    id: clearButton
                    objectName: "searchClear"
                    visible: field.length > 0
                    anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    glyph: Lucide.X
                    tooltip: "Очистить"
                    onClicked: {
                        field.clear()
                        vm.clear()
                        field.forceActiveFocus()
                    }
                }
            }

            SelectionAppBar {
                objectName: "searchSelectionBar"
                visible: MessageSelection.active
                width: parent.width
                height: appBar.height
                z: 1
                items: vm.content === SearchViewModel.List ? vm.results : []
            }
        }
    }

    BottomBarFrame {
        id: actionsBar
        objectName: "searchActionsBar"
        visible: MessageSelection.active
        height: visible ? implicitHeight : 0
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }

        Loader {
            width: parent.width
            active: MessageSelection.active
            sourceComponent: SelectionActions {}
        }
    }
}
