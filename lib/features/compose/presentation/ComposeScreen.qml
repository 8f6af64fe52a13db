import QtQuick
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Templates as T
import Olvik

// The page of "/compose": new mail, a reply, a reply to all or a forward, as
// the route's compose request says. Its ComposeController holds the state; the
// page lays it out, asks its questions and leaves through the router, which
// hands every other attempt to leave to the controller first.
Item {
    id: screen

    property var route
    property var extra
    property string title

    ComposeController {
        id: controller
        objectName: "composeController"
        request: screen.extra
        onLeave: Router.leaveGuarded(controller)
        onAskNoSubject: noSubjectDialog.open()
        onAskDiscard: discardDialog.open()
        onBodyCaretToStart: body.cursorPosition = 0
    }
    Component.onCompleted: Router.guardTop(controller)
    Connections {
        target: Router
        function onLeaveRequested(guard) { if (guard === controller) controller.requestLeave() }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.colors.outlineVariant
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            Layout.leftMargin: 8
            Layout.rightMargin: 12
            spacing: 4
            IconButton {
                objectName: "closeButton"
                glyph: Lucide.X
                tooltip: "Закрыть"
                onClicked: controller.requestLeave()
            }
            SelkoText {
                Layout.fillWidth: true
                text: controller.title
                textStyle: Theme.text.titleLarge
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
            }
            IconButton {
                objectName: "attachButton"
                glyph: Lucide.Paperclip
                tooltip: "Вложить"
                onClicked: attachSheet.open()
            }
            T.Button {
                id: sendButton
                objectName: "sendButton"
                implicitWidth: 48
                implicitHeight: 48
                enabled: controller.sendEnabled
                opacity: enabled ? 1 : 0.38
                Accessible.name: "Отправить"
                focusPolicy: Qt.StrongFocus
                onClicked: controller.send()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                contentItem: Icon { glyph: Lucide.Send; size: 20; color: Theme.colors.onPrimary }
                background: Rectangle {
                    radius: width / 2
                    color: Theme.colors.primary
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: Theme.colors.onSurface
                        opacity: sendButton.down ? 0.06 : (sendButton.hovered ? 0.04 : 0)
                    }
                    FocusRing { control: sendButton }
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                ToolTipText { text: "Отправить"; visible: sendButton.hovered; x: sendButton.width - width; y: sendButton.height + 4 }
            }
        }

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: form.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: form
                x: 20
                width: flick.width - 40
                spacing: 0

                RowLayout {
                    objectName: "fromRow"
                    visible: controller.accountAddresses.length > 1
                    Layout.fillWidth: true
                    Layout.preferredHeight: 48
                    spacing: 0
                    SelkoText {
                        Layout.preferredWidth: 64
                        text: "От"
                        textStyle: Theme.text.bodyLarge
                        color: Theme.selko.textMuted
                    }
                    T.Button {
                        id: fromButton
                        Layout.fillWidth: true
                        implicitHeight: 44
                        Accessible.name: "От: " + fromText.text
                        onClicked: fromMenu.open()
                        contentItem: RowLayout {
                            spacing: 4
                            SelkoText {
                                id: fromText
                                Layout.fillWidth: true
                                text: controller.accountAddresses[controller.accountIndex] || ""
                                textStyle: Theme.text.bodyLarge
                                elide: Text.ElideRight
                            }
                            Icon { glyph: Lucide.ChevronDown; size: 18; color: Theme.colors.onSurfaceVariant }
                        }
                        background: Item {}
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        T.Popup {
                            id: fromMenu
                            y: fromButton.height
                            width: fromButton.width
                            padding: 8
                            modal: true
                            T.Overlay.modal: Item {}
                            background: Rectangle { radius: 14; color: Theme.colors.surfaceContainerHigh }
                            contentItem: Column {
                                Repeater {
                                    model: controller.accountAddresses
                                    delegate: ListRow {
                                        required property int index
                                        required property string modelData
                                        width: fromMenu.availableWidth
                                        text: modelData
                                        glyph: index === controller.accountIndex ? Lucide.Check : 0
                                        onClicked: { fromMenu.close(); controller.switchAccount(index) }
                                    }
                                }
                            }
                        }
                    }
                }
                Divider { visible: controller.accountAddresses.length > 1 }

                RecipientField {
                    id: toField
                    objectName: "toField"
                    Layout.fillWidth: true
                    model: controller.to
                    label: "Кому"
                    takeFocus: !controller.focusBodyFirst
                    trailing: controller.copiesShown ? null : copiesButton
                }
                Component {
                    id: copiesButton
                    LinkButton { objectName: "copiesButton"; text: "Копия"; onClicked: controller.copiesShown = true }
                }
                Divider {}
                RecipientField {
                    objectName: "ccField"
                    visible: controller.copiesShown
                    Layout.fillWidth: true
                    model: controller.cc
                    label: "Копия"
                }
                Divider { visible: controller.copiesShown }
                RecipientField {
                    objectName: "bccField"
                    visible: controller.copiesShown
                    Layout.fillWidth: true
                    model: controller.bcc
                    label: "Скрытая"
                }
                Divider { visible: controller.copiesShown }

                T.TextField {
                    id: subject
                    objectName: "subjectField"
                    Layout.fillWidth: true
                    implicitHeight: 52
                    leftPadding: 0
                    rightPadding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    font: Theme.text.bodyLarge.font
                    color: Theme.colors.onSurface
                    placeholderText: "Тема"
                    placeholderTextColor: Theme.selko.textMuted
                    selectionColor: Theme.colors.primaryContainer
                    selectedTextColor: Theme.colors.onPrimaryContainer
                    inputMethodHints: Qt.ImhNone
                    Accessible.name: "Тема"
                    text: controller.subject
                    onTextEdited: controller.subject = text
                    SelkoText {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !subject.length && !subject.preeditText
                        text: subject.placeholderText
                        textStyle: Theme.text.bodyLarge
                        color: subject.placeholderTextColor
                    }
                }
                Divider {}

                Flow {
                    objectName: "attachmentChips"
                    visible: controller.attachments.length > 0 || controller.loadingCount > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    spacing: 8
                    Repeater {
                        model: controller.attachments
                        delegate: Rectangle {
                            id: attachment
                            required property int index
                            required property var modelData
                            objectName: "attachmentChip"
                            height: 36
                            width: Math.min(parent ? parent.width : 300, attachmentRow.implicitWidth + 16)
                            radius: 12
                            color: Theme.colors.surfaceContainerHigh
                            RowLayout {
                                id: attachmentRow
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                anchors.rightMargin: 4
                                spacing: 8
                                Icon { glyph: Lucide.File; size: 18; color: Theme.colors.onSurfaceVariant }
                                SelkoText {
                                    Layout.fillWidth: true
                                    text: attachment.modelData.label
                                    textStyle: Theme.text.labelLarge
                                    elide: Text.ElideMiddle
                                }
                                IconButton {
                                    implicitWidth: 28
                                    implicitHeight: 28
                                    glyph: Lucide.X
                                    iconSize: 16
                                    tooltip: "Убрать вложение"
                                    onClicked: controller.removeAttachment(attachment.index)
                                }
                            }
                        }
                    }
                    Rectangle {
                        objectName: "attachmentsLoading"
                        visible: controller.loadingCount > 0
                        height: 36
                        width: loadingRow.implicitWidth + 28
                        radius: 12
                        color: Theme.colors.surfaceContainerHigh
                        Row {
                            id: loadingRow
                            anchors.centerIn: parent
                            spacing: 8
                            Spinner { size: 16; lineWidth: 2; anchors.verticalCenter: parent.verticalCenter }
                            SelkoText {
                                text: "Загружаем вложения…"
                                textStyle: Theme.text.labelLarge
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }

                T.TextArea {
                    id: body
                    objectName: "bodyField"
                    textFormat: TextEdit.PlainText
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    readonly property real lineHeight: Theme.text.bodyLarge.font.pixelSize * 1.5
                    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding, 12 * lineHeight)
                    topPadding: 12
                    bottomPadding: 12
                    leftPadding: 0
                    rightPadding: 0
                    wrapMode: TextEdit.Wrap
                    font: Theme.text.bodyLarge.font
                    color: Theme.colors.onSurface
                    placeholderText: "Текст письма"
                    placeholderTextColor: Theme.selko.textMuted
                    selectionColor: Theme.colors.primaryContainer
                    selectedTextColor: Theme.colors.onPrimaryContainer
                    Accessible.name: "Текст письма"
                    text: controller.body
                    onTextChanged: if (text !== controller.body) controller.body = text
                    SelkoText {
                        y: body.topPadding
                        visible: !body.length && !body.preeditText
                        text: body.placeholderText
                        textStyle: Theme.text.bodyLarge
                        color: body.placeholderTextColor
                    }
                    Component.onCompleted: {
                        cursorPosition = 0
                        if (controller.focusBodyFirst) forceActiveFocus()
                    }
                }
            }
        }
    }

    BottomSheet {
        id: attachSheet
        objectName: "attachSheet"
        Column {
            width: parent.width
            ListRow {
                objectName: "attachPhotoRow"
                width: parent.width
                glyph: Lucide.Image
                text: "Фото из галереи"
                onClicked: { attachSheet.close(); photoDialog.open() }
            }
            ListRow {
                objectName: "attachCameraRow"
                width: parent.width
                visible: controller.cameraAvailable
                glyph: Lucide.Camera
                text: "Снять на камеру"
                onClicked: { attachSheet.close(); controller.takePhoto() }
            }
            ListRow {
                objectName: "attachFileRow"
                width: parent.width
                glyph: Lucide.File
                text: "Файл"
                onClicked: { attachSheet.close(); fileDialog.open() }
            }
        }
    }

    FileDialog {
        id: photoDialog
        objectName: "photoDialog"
        currentFolder: UserFolders.home
        fileMode: FileDialog.OpenFiles
        nameFilters: ["Изображения (*.jpg *.jpeg *.png *.heic *.gif)"]
        onAccepted: controller.addFiles(selectedFiles)
    }
    FileDialog {
        id: fileDialog
        objectName: "fileDialog"
        currentFolder: UserFolders.home
        fileMode: FileDialog.OpenFiles
        onAccepted: controller.addFiles(selectedFiles)
    }

    AppDialog {
        id: noSubjectDialog
        objectName: "noSubjectDialog"
        title: "Отправить без темы?"
        text: "Письма без темы легко потерять во входящих."
        LinkButton { text: "Добавить тему"; onClicked: { noSubjectDialog.close(); subject.forceActiveFocus() } }
        LinkButton { text: "Отправить"; onClicked: { noSubjectDialog.close(); controller.answerNoSubject(true) } }
    }
    AppDialog {
        id: discardDialog
        objectName: "discardDialog"
        title: "Удалить черновик?"
        text: "Письмо не отправлено, текст пропадёт."
        LinkButton { text: "Продолжить"; onClicked: discardDialog.close() }
        LinkButton {
            text: "Удалить"
            ink: Theme.colors.error
            onClicked: { discardDialog.close(); controller.discard() }
        }
    }
}
