import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Olvik

// The page of the settings route "storage": the offline-storage switch, and
// while it is on, what is stored against the limit, the five limits and the
// note; the clear button whenever anything is stored. Both deleting steps ask
// first. State and steps live in the view-model.
Item {
    id: screen

    property var route: ({})
    property var extra
    property string title

    StorageViewModel {
        id: vm
        objectName: "storage"
        onChanged: {
            if (vm.confirming && !confirmation.visible) confirmation.open()
            else if (!vm.confirming && confirmation.visible) confirmation.close()
        }
    }

    component SectionTitle: SelkoText {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 4
        textStyle: Theme.text.labelLarge
        color: Theme.selko.textMuted
    }

    component SizeRow: RowLayout {
        property alias label: labelText.text
        property alias size: sizeText.text
        Layout.fillWidth: true
        spacing: 12
        SelkoText { id: labelText; Layout.fillWidth: true; textStyle: Theme.text.bodyLarge }
        SelkoText { id: sizeText; textStyle: Theme.text.bodyLarge; color: Theme.selko.textMuted }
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
                Layout.fillWidth: true
                Layout.leftMargin: Router.canPop ? 0 : 12
                text: "Письма на устройстве"
                textStyle: Theme.text.titleLarge
                elide: Text.ElideRight
            }
        }

        ReadableWidth {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Flickable {
                id: flick
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: form.implicitHeight + 48
                boundsBehavior: Flickable.StopAtBounds
                T.ScrollBar.vertical: AppScrollbar {}

                ColumnLayout {
                    id: form
                    x: 24
                    y: 16
                    width: flick.width - 48
                    spacing: 8

                    AppCard {
                        Layout.fillWidth: true
                        implicitHeight: switchRow.implicitHeight + 2 * padding
                        RowLayout {
                            id: switchRow
                            width: parent.width
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                SelkoText {
                                    Layout.fillWidth: true
                                    text: "Хранить открытые письма"
                                    textStyle: Theme.text.titleSmall
                                    wrapMode: Text.Wrap
                                }
                                SelkoText {
                                    Layout.fillWidth: true
                                    text: "Открытые письма с картинками и вложения откроются и без интернета"
                                    textStyle: Theme.text.bodyMedium
                                    color: Theme.selko.textMuted
                                    wrapMode: Text.Wrap
                                }
                            }
                            SelkoSwitch {
                                id: storageSwitch
                                objectName: "storageSwitch"
                                checked: vm.enabled
                                Accessible.name: "Хранить открытые письма"
                                onToggled: {
                                    vm.requestEnabled(checked)
                                    checked = Qt.binding(() => vm.enabled)
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        visible: vm.enabled
                        spacing: 8

                        SectionTitle { text: "Занято" }
                        AppCard {
                            objectName: "storageUsage"
                            Layout.fillWidth: true
                            implicitHeight: usage.implicitHeight + 2 * padding
                            ColumnLayout {
                                id: usage
                                width: parent.width
                                spacing: 12
                                SelkoText {
                                    objectName: "usageText"
                                    Layout.fillWidth: true
                                    text: vm.usageText
                                    textStyle: Theme.text.titleMedium
                                }
                                LinearProgress {
                                    Layout.fillWidth: true
                                    implicitHeight: 6
                                    value: vm.usageFraction
                                    indeterminate: !vm.usageKnown
                                }
                                SizeRow { visible: vm.usageKnown; label: "Тексты писем"; size: vm.bodiesText }
                                SizeRow { visible: vm.usageKnown; label: "Картинки"; size: vm.imagesText }
                                SizeRow { visible: vm.usageKnown; label: "Вложения"; size: vm.attachmentsText }
                            }
                        }

                        SectionTitle { text: "Не больше" }
                        AppCard {
                            Layout.fillWidth: true
                            padding: 4
                            implicitHeight: limitRows.implicitHeight + 2 * padding
                            ColumnLayout {
                                id: limitRows
                                width: parent.width
                                spacing: 0
                                Repeater {
                                    model: vm.limits
                                    delegate: ListRow {
                                        required property var modelData
                                        readonly property bool selected: vm.limitMb === modelData.megabytes
                                        objectName: "limit" + modelData.megabytes
                                        Layout.fillWidth: true
                                        text: modelData.text
                                        Accessible.role: Accessible.RadioButton
                                        Accessible.checkable: true
                                        Accessible.checked: selected
                                        trailing: selected ? checkMark : null
                                        onClicked: vm.chooseLimit(modelData.megabytes)
                                    }
                                }
                            }
                        }

                        SelkoText {
                            Layout.fillWidth: true
                            Layout.leftMargin: 4
                            Layout.rightMargin: 4
                            text: "Сверх лимита удаляется то, что дольше всего не открывали. Список писем хранится всегда — он почти ничего не весит."
                            textStyle: Theme.text.bodyMedium
                            color: Theme.selko.textMuted
                            wrapMode: Text.Wrap
                        }
                    }

                    T.Button {
                        id: clearButton
                        objectName: "clearStorage"
                        visible: vm.clearShown
                        Layout.topMargin: 16
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: Math.max(64, contentItem.implicitWidth + leftPadding + rightPadding)
                        implicitHeight: 48
                        leftPadding: 24
                        rightPadding: 24
                        text: "Удалить сохранённые письма"
                        focusPolicy: Qt.StrongFocus
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: vm.requestClear()
                        contentItem: SelkoText {
                            text: clearButton.text
                            textStyle: Theme.text.labelLarge
                            color: Theme.colors.error
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: "transparent"
                            border.width: 1
                            border.color: Theme.colors.error
                            Rectangle {
                                anchors.fill: parent
                                radius: parent.radius
                                color: Theme.colors.error
                                opacity: clearButton.down ? 0.08 : (clearButton.hovered ? 0.05 : 0)
                            }
                            FocusRing { control: clearButton }
                        }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                    }
                }
            }
        }
    }

    Component {
        id: checkMark
        Icon { glyph: Lucide.Check; size: 20; color: Theme.selko.link }
    }

    AppDialog {
        id: confirmation
        objectName: "storageConfirmation"
        title: vm.confirmationTitle
        text: vm.confirmationText
        onClosed: vm.cancel()
        LinkButton { objectName: "storageConfirmationCancel"; text: "Отмена"; onClicked: vm.cancel() }
        LinkButton {
            objectName: "storageConfirmationAccept"
            text: vm.confirmationAction
            ink: Theme.colors.error
            onClicked: vm.confirm()
        }
    }
}
