import QtQuick
import QtQuick.Layouts
import Olvik

// The page of "/settings/browsers": the browsers where the mail is open, each
// with its sign-out after a question. Loading and sign-out live in the view-model.
Item {
    id: screen

    property var route: ({})
    property var extra
    property string title

    BrowsersViewModel {
        id: vm
        objectName: "browsers"
        onSay: text => SnackBarHost.showText(text)
        onConfirmSignOut: (index, question) => {
            signOutDialog.index = index
            signOutDialog.title = question
            signOutDialog.open()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 8
            spacing: 4
            IconButton {
                objectName: "backButton"
                visible: Router.canPop
                glyph: Lucide.ArrowLeft
                tooltip: "Назад"
                onClicked: Router.pop()
            }
            SelkoText {
                Layout.fillWidth: true
                Layout.leftMargin: Router.canPop ? 0 : 12
                text: "Где открыта почта"
                textStyle: Theme.text.titleLarge
                elide: Text.ElideRight
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "browsersProgress"
                anchors.centerIn: parent
                visible: vm.stage === BrowsersViewModel.Loading
            }
            EmptyView {
                objectName: "browsersFailed"
                anchors.fill: parent
                visible: vm.stage === BrowsersViewModel.Failed
                icon: Lucide.CircleAlert
                title: "Список не загрузился"
                text: vm.failure
                action: Component {
                    FilledButton { objectName: "retryButton"; text: "Повторить"; onClicked: vm.reload() }
                }
            }
            EmptyView {
                objectName: "browsersEmpty"
                anchors.fill: parent
                visible: vm.stage === BrowsersViewModel.Empty
                scrollable: true
                icon: Lucide.Globe
                title: "Почта нигде не открыта"
                text: "Здесь появятся браузеры, в которых вы открыли почту по QR-коду с этого компьютера."
            }

            Flickable {
                id: flick
                anchors.fill: parent
                visible: vm.stage === BrowsersViewModel.Listed
                clip: true
                contentWidth: width
                contentHeight: list.implicitHeight + 48
                boundsBehavior: Flickable.DragOverBounds
                // Pull to refresh: a drag that ends well past the top reloads.
                onDragEnded: if (contentY < -64) vm.reload()

                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 8
                    size: 24
                    visible: vm.refreshing
                }

                ColumnLayout {
                    id: list
                    y: vm.refreshing ? 40 : 8
                    width: Math.min(flick.width - 48, 640)
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 16

                    SelkoText {
                        Layout.fillWidth: true
                        text: "Браузеры, в которых вы открыли почту с этого компьютера. Не узнаёте какой-то — выйдите из него: почта и пароли пропадут оттуда сразу."
                        textStyle: Theme.text.bodyMedium
                        color: Theme.selko.textMuted
                        wrapMode: Text.Wrap
                    }
                    AppCard {
                        Layout.fillWidth: true
                        padding: 4
                        Column {
                            width: list.width - 8
                            Repeater {
                                model: vm.rows
                                delegate: RowLayout {
                                    id: browserRow
                                    required property var modelData
                                    required property int index
                                    objectName: "browserRow" + index
                                    width: parent.width
                                    height: Math.max(64, texts.implicitHeight + 20)
                                    spacing: 14
                                    Icon {
                                        Layout.leftMargin: 12
                                        glyph: browserRow.modelData.phone ? Lucide.Smartphone : Lucide.Globe
                                        size: 24
                                        color: Theme.colors.onSurfaceVariant
                                    }
                                    ColumnLayout {
                                        id: texts
                                        Layout.fillWidth: true
                                        spacing: 2
                                        SelkoText {
                                            Layout.fillWidth: true
                                            text: browserRow.modelData.title
                                            textStyle: Theme.text.bodyLarge
                                            elide: Text.ElideRight
                                        }
                                        SelkoText {
                                            Layout.fillWidth: true
                                            visible: text !== ""
                                            text: browserRow.modelData.details
                                            textStyle: Theme.text.bodyMedium
                                            color: Theme.selko.textMuted
                                            elide: Text.ElideRight
                                        }
                                    }
                                    Item {
                                        Layout.rightMargin: 4
                                        implicitWidth: Math.max(signOutButton.implicitWidth, 44)
                                        implicitHeight: 44
                                        Spinner {
                                            anchors.centerIn: parent
                                            visible: browserRow.modelData.busy
                                            size: 20
                                            lineWidth: 2
                                        }
                                        LinkButton {
                                            id: signOutButton
                                            objectName: "signOutButton" + browserRow.index
                                            anchors.centerIn: parent
                                            visible: !browserRow.modelData.busy
                                            enabled: browserRow.modelData.canSignOut
                                            text: "Выйти"
                                            ink: Theme.colors.error
                                            onClicked: vm.askSignOut(browserRow.index)
                                        }
                                    }
                                }
                            }
                        }
                    }
                    SelkoText {
                        Layout.fillWidth: true
                        text: "Название браузера сообщает он сам, так что это подсказка, а не проверка. Браузер, в который не заходили 30 дней, Olvik закрывает сам."
                        textStyle: Theme.text.bodySmall
                        color: Theme.selko.textMuted
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    AppDialog {
        id: signOutDialog
        objectName: "signOutDialog"
        property int index: -1
        text: "Почта и пароли ящиков сразу пропадут из этого браузера. Если это ваш компьютер, почту там можно открыть снова по QR-коду."
        LinkButton { objectName: "signOutCancel"; text: "Отмена"; onClicked: signOutDialog.close() }
        LinkButton {
            objectName: "signOutConfirm"
            text: "Выйти"
            ink: Theme.colors.error
            onClicked: { signOutDialog.close(); vm.signOut(signOutDialog.index) }
        }
    }
}
