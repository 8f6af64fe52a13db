import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Olvik

// The sheet that asks before the mail goes to a browser: the warning with the
// relay's address, the asking browser, the accounts to hand over, the notes,
// the error and the two buttons. Closing it any other way than an approval
// turns the camera on again.
BottomSheet {
    id: sheet
    objectName: "confirmSheet"

    required property var vm

    closePolicy: vm.approving ? T.Popup.NoAutoClose : (T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside)
    onClosed: vm.dismissSheet()

    ColumnLayout {
        width: parent.width
        spacing: 16

        SelkoText {
            Layout.fillWidth: true
            text: "Открыть почту в браузере?"
            textStyle: Theme.text.headlineSmall
            wrapMode: Text.Wrap
        }
        SelkoText {
            Layout.fillWidth: true
            text: "Проверьте адресную строку браузера: там должно быть " + sheet.vm.siteHost
                  + ". Код с другого сайта или присланный кем-то откроет вашу почту чужому человеку."
            textStyle: Theme.text.bodyMedium
            color: Theme.selko.textMuted
            wrapMode: Text.Wrap
        }

        Rectangle {
            objectName: "browserCard"
            Layout.fillWidth: true
            implicitHeight: browserRow.implicitHeight + 32
            radius: 16
            color: sheet.vm.preview === PairingScanViewModel.Failed ? Theme.colors.errorContainer
                                                                    : Theme.colors.surfaceContainerHigh
            RowLayout {
                id: browserRow
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 14
                Spinner {
                    visible: sheet.vm.preview === PairingScanViewModel.Loading
                    size: 24
                }
                Icon {
                    visible: sheet.vm.preview !== PairingScanViewModel.Loading
                    glyph: sheet.vm.preview === PairingScanViewModel.Failed ? Lucide.CircleAlert
                         : (sheet.vm.previewOnPhone ? Lucide.Smartphone : Lucide.Globe)
                    size: 24
                    color: sheet.vm.preview === PairingScanViewModel.Failed ? Theme.colors.onErrorContainer
                                                                            : Theme.colors.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    SelkoText {
                        objectName: "browserTitle"
                        Layout.fillWidth: true
                        text: sheet.vm.previewTitle
                        textStyle: Theme.text.titleSmall
                        wrapMode: Text.Wrap
                    }
                    SelkoText {
                        Layout.fillWidth: true
                        text: sheet.vm.previewText
                        textStyle: Theme.text.bodyMedium
                        color: sheet.vm.preview === PairingScanViewModel.Failed ? Theme.colors.onErrorContainer
                                                                                : Theme.selko.textMuted
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: accountColumn.implicitHeight + 16
            radius: 16
            color: Theme.colors.surfaceContainerHigh
            Column {
                id: accountColumn
                y: 8
                width: parent.width
                Repeater {
                    model: sheet.vm.accounts
                    delegate: T.ItemDelegate {
                        id: accountRow
                        required property var modelData
                        required property int index
                        objectName: "accountRow" + index
                        width: accountColumn.width
                        implicitHeight: 56
                        enabled: !sheet.vm.approving
                        opacity: enabled ? 1 : 0.6
                        onClicked: sheet.vm.toggleAccount(index)
                        contentItem: RowLayout {
                            spacing: 12
                            Rectangle {
                                Layout.leftMargin: 16
                                width: 20; height: 20; radius: 4
                                color: accountRow.modelData.selected ? Theme.colors.primary : "transparent"
                                border.width: accountRow.modelData.selected ? 0 : 2
                                border.color: Theme.colors.onSurfaceVariant
                                Icon {
                                    anchors.centerIn: parent
                                    visible: accountRow.modelData.selected
                                    glyph: Lucide.Check
                                    size: 16
                                    color: Theme.colors.onPrimary
                                }
                            }
                            ProviderMark { provider: accountRow.modelData.provider; size: 36 }
                            SelkoText {
                                Layout.fillWidth: true
                                Layout.rightMargin: 16
                                text: accountRow.modelData.email
                                textStyle: Theme.text.bodyLarge
                                elide: Text.ElideRight
                            }
                        }
                        Accessible.role: Accessible.CheckBox
                        Accessible.checked: modelData.selected
                        Accessible.name: modelData.email
                    }
                }
            }
        }

        SelkoText {
            Layout.fillWidth: true
            text: "Выйти из браузера можно и отсюда: Настройки → «Где открыта почта»."
            textStyle: Theme.text.bodySmall
            color: Theme.selko.textMuted
            wrapMode: Text.Wrap
        }
        SelkoText {
            Layout.fillWidth: true
            visible: sheet.vm.relayOAuthNote
            text: "Яндекс и Mail.ru, вошедшие через свой сайт, работают в браузере, пока вы вошли в них на этом компьютере."
            textStyle: Theme.text.bodySmall
            color: Theme.selko.textMuted
            wrapMode: Text.Wrap
        }
        SelkoText {
            objectName: "sheetError"
            Layout.fillWidth: true
            visible: sheet.vm.sheetError !== ""
            text: sheet.vm.sheetError
            textStyle: Theme.text.bodyMedium
            color: Theme.colors.error
            wrapMode: Text.Wrap
        }
        FilledButton {
            objectName: "approveButton"
            Layout.fillWidth: true
            text: "Открыть в браузере"
            enabled: sheet.vm.approveEnabled
            onClicked: sheet.vm.approve()
            Spinner {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                visible: sheet.vm.approving
                size: 18
                lineWidth: 2
            }
        }
        LinkButton {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Отмена"
            enabled: !sheet.vm.approving
            onClicked: sheet.close()
        }
    }
}
