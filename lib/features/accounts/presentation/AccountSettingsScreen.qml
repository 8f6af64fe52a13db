import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Olvik

// The page of the settings route "account/:id": one account's state, its
// sender name, signature and notifications switch, a new sign-in after a
// refused login, and its removal. State and steps live in the view-model.
Item {
    id: screen

    property var route: ({})
    property var extra
    property string title

    AccountSettingsViewModel {
        id: vm
        objectName: "accountSettings"
        accountId: screen.route.id || ""
        onRemovalFailed: text => SnackBarHost.showText(text)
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
                visible: Router.canPop
                glyph: Lucide.ArrowLeft
                tooltip: "Назад"
                onClicked: Router.pop()
            }
            SelkoText {
                visible: vm.found
                Layout.fillWidth: true
                Layout.leftMargin: Router.canPop ? 0 : 12
                text: "Ящик"
                textStyle: Theme.text.titleLarge
                elide: Text.ElideRight
            }
        }

        Flickable {
            id: flick
            visible: vm.found
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: form.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: form
                x: 24
                y: 16
                width: flick.width - 48
                spacing: 16

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    ProviderMark { provider: vm.provider || "custom"; size: 48 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        SelkoText {
                            Layout.fillWidth: true
                            text: vm.email
                            textStyle: Theme.text.titleMedium
                            elide: Text.ElideRight
                        }
                        SelkoText {
                            objectName: "statusLine"
                            Layout.fillWidth: true
                            text: vm.statusText
                            textStyle: Theme.text.bodyMedium
                            color: vm.statusIsError ? Theme.colors.error : Theme.selko.textMuted
                            wrapMode: Text.Wrap
                        }
                    }
                }

                FilledButton {
                    visible: vm.signInAgainOffered
                    text: "Войти снова"
                    onClicked: vm.signInAgain()
                }

                AccountFormField {
                    objectName: "senderNameField"
                    Layout.fillWidth: true
                    label: "Имя в письмах"
                    helperText: "Получатели увидят его в поле «От кого»"
                    text: vm.senderName
                    inputMethodHints: Qt.ImhNoPredictiveText
                    onTextEdited: vm.senderName = text
                    onAccepted: vm.save()
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    T.TextArea {
                        id: signatureArea
                        objectName: "signatureField"
                        textFormat: TextEdit.PlainText
                        Layout.fillWidth: true
                        readonly property real lineHeight: fontMetrics.height
                        implicitHeight: Math.min(Math.max(contentHeight, 2 * lineHeight), 6 * lineHeight) + topPadding + bottomPadding
                        topPadding: 24
                        bottomPadding: 10
                        leftPadding: 14
                        rightPadding: 14
                        wrapMode: TextEdit.Wrap
                        font: Theme.text.bodyLarge.font
                        color: Theme.colors.onSurface
                        selectionColor: Theme.colors.primaryContainer
                        selectedTextColor: Theme.colors.onPrimaryContainer
                        text: vm.signature
                        Accessible.name: "Подпись"
                        onTextChanged: if (text !== vm.signature) vm.signature = text
                        FontMetrics { id: fontMetrics; font: signatureArea.font }
                        SelkoText {
                            x: 14
                            y: 6
                            text: "Подпись"
                            textStyle: Theme.text.bodySmall
                            color: signatureArea.activeFocus ? Theme.selko.focusBorder : Theme.colors.onSurfaceVariant
                        }
                        background: Rectangle {
                            radius: 14
                            color: Theme.colors.surfaceContainerLow
                            border.width: signatureArea.activeFocus ? 2 : 1
                            border.color: signatureArea.activeFocus ? Theme.selko.focusBorder : Theme.colors.outline
                        }
                    }
                    SelkoText {
                        Layout.leftMargin: 14
                        Layout.fillWidth: true
                        text: "Стоит в новых письмах и ответах. Сотрите — и её не будет"
                        textStyle: Theme.text.bodySmall
                        color: Theme.selko.textMuted
                        wrapMode: Text.Wrap
                    }
                }

                AppCard {
                    visible: vm.notificationsSwitchVisible
                    Layout.fillWidth: true
                    implicitHeight: switchRow.implicitHeight + 2 * padding
                    RowLayout {
                        id: switchRow
                        width: parent.width
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            SelkoText { text: "Уведомления"; textStyle: Theme.text.titleSmall }
                            SelkoText {
                                Layout.fillWidth: true
                                text: "О новых письмах этого ящика"
                                textStyle: Theme.text.bodyMedium
                                color: Theme.selko.textMuted
                                wrapMode: Text.Wrap
                            }
                        }
                        SelkoSwitch {
                            objectName: "notificationsSwitch"
                            checked: vm.notificationsEnabled
                            Accessible.name: "Уведомления"
                            onToggled: vm.notificationsEnabled = checked
                        }
                    }
                }

                AppCard {
                    Layout.fillWidth: true
                    implicitHeight: serversColumn.implicitHeight + 2 * padding
                    ColumnLayout {
                        id: serversColumn
                        width: parent.width
                        spacing: 2
                        SelkoText { text: "Серверы"; textStyle: Theme.text.titleSmall }
                        SelkoText {
                            Layout.fillWidth: true
                            text: vm.serversText
                            textStyle: Theme.text.bodyMedium
                            color: Theme.selko.textMuted
                            wrapMode: Text.Wrap
                        }
                    }
                }

                LinkButton {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Удалить ящик из Olvik"
                    ink: Theme.colors.error
                    onClicked: removal.open()
                }

                SelkoText {
                    Layout.fillWidth: true
                    text: "Письма на сервере останутся — удалится только их копия в приложении и пароль."
                    textStyle: Theme.text.bodySmall
                    color: Theme.selko.textMuted
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
        }

        Item { visible: !vm.found; Layout.fillHeight: true }
    }

    AppDialog {
        id: removal
        objectName: "removalDialog"
        title: "Удалить ящик?"
        text: vm.removalQuestion
        LinkButton { text: "Отмена"; onClicked: removal.close() }
        LinkButton {
            text: "Удалить"
            ink: Theme.colors.error
            onClicked: {
                removal.close()
                vm.remove()
            }
        }
    }
}
