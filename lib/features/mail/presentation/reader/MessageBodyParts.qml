import QtQuick
import QtQuick.Layouts
import QtQuick.Dialogs
import Olvik

// The parts that show one body (the open message's or an expanded thread
// card's): a progress indicator, the error with "Повторить", or the
// "Показать картинки" button, the HTML or plain-text view, "В письме нет
// текста." and the attachments.
ColumnLayout {
    id: root

    required property MessageBodyModel body
    required property MessageViewModel screen

    spacing: 12

    Spinner {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 24
        visible: root.body.loading
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: root.body.error.length > 0
        spacing: 8
        SelkoText {
            Layout.fillWidth: true
            text: root.body.error
            textStyle: Theme.text.bodyMedium
            color: Theme.selko.textMuted
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        TonalButton {
            Layout.alignment: Qt.AlignHCenter
            text: "Повторить"
            onClicked: root.body.retry()
        }
    }

    TonalButton {
        objectName: "showImagesButton"
        visible: root.body.imagesButton
        text: "Показать картинки"
        onClicked: root.screen.showImages()
    }

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 64
        visible: root.body.htmlPending
    }

    Rectangle {
        Layout.fillWidth: true
        visible: root.body.htmlShown && !root.body.htmlPending
        // The page is square; it keeps clear of the rounded corners.
        implicitHeight: htmlView.implicitHeight + 24
        radius: 20
        color: Theme.selko.paper
        border.width: 1
        border.color: Theme.selko.paperBorder
        clip: true

        Loader {
            id: htmlView
            x: 6; y: 12
            width: parent.width - 12
            active: root.body.htmlShown && !root.body.htmlPending
            sourceComponent: HtmlMessageView {
                html: root.body.html
                inlineParts: root.body.inlineParts
                remoteImages: root.body.remoteImagesAllowed
                onLink: (uri, claimed) => root.screen.openLink(uri, claimed)
            }
        }
    }

    PlainMessageView {
        Layout.fillWidth: true
        visible: root.body.plainText.length > 0
        text: root.body.plainText
        onLink: (uri, claimed) => root.screen.openLink(uri, claimed)
    }

    SelkoText {
        visible: root.body.noText
        text: "В письме нет текста."
        textStyle: Theme.text.bodyLarge
        color: Theme.selko.textMuted
    }

    SelkoText {
        Layout.topMargin: 8
        visible: root.body.attachments.length > 0
        text: root.body.attachmentsHeading
        textStyle: Theme.text.titleSmall
    }

    Repeater {
        model: root.body.attachments
        delegate: AppCard {
            id: card
            required property var modelData
            required property int index
            Layout.fillWidth: true
            implicitHeight: 64
            padding: 12
            tappable: !modelData.busy
            onTapped: root.body.openAttachment(index)

            RowLayout {
                anchors.fill: parent
                spacing: 12
                Icon {
                    glyph: card.modelData.image ? Lucide.Image : Lucide.File
                    size: 22
                    color: Theme.colors.onSurfaceVariant
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    SelkoText {
                        Layout.fillWidth: true
                        text: card.modelData.name
                        textStyle: Theme.text.bodyLarge
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                    SelkoText {
                        visible: card.modelData.size.length > 0
                        text: card.modelData.size
                        textStyle: Theme.text.bodySmall
                        color: Theme.selko.textMuted
                    }
                }
                Spinner { visible: card.modelData.busy; size: 20; lineWidth: 2 }
                IconButton {
                    visible: !card.modelData.busy
                    glyph: Lucide.Download
                    tooltip: "Сохранить как…"
                    onClicked: saveDialog.ask(card.index, card.modelData.safeName)
                }
                IconButton {
                    visible: !card.modelData.busy && card.modelData.openable
                    glyph: Lucide.Share
                    tooltip: "Открыть"
                    onClicked: root.body.openAttachment(card.index)
                }
            }
        }
    }

    Connections {
        target: root.body
        function onSaveRequested(index, suggestedName) { saveDialog.ask(index, suggestedName) }
        function onReplaceAsked(index, target, fileName) {
            replaceDialog.attachment = index
            replaceDialog.target = target
            replaceDialog.text = "Файл «" + fileName + "» уже есть в этой папке. Заменить его?"
            replaceDialog.open()
        }
    }

    AppDialog {
        id: replaceDialog
        objectName: "replaceFileDialog"
        property int attachment: -1
        property url target
        title: "Заменить файл?"
        LinkButton { objectName: "replaceFileCancel"; text: "Отмена"; onClicked: replaceDialog.close() }
        LinkButton {
            objectName: "replaceFileConfirm"
            text: "Заменить"
            onClicked: {
                replaceDialog.close()
                root.body.replaceWithAttachment(replaceDialog.attachment, replaceDialog.target)
            }
        }
    }

    // Made on first use: a dialog per body would cost every screen its time.
    QtObject {
        id: saveDialog
        function ask(index, name) {
            dialogLoader.active = true
            dialogLoader.item.ask(index, name)
        }
    }
    Loader {
        id: dialogLoader
        objectName: "saveDialogLoader"
        active: false
        sourceComponent: FileDialog {
            objectName: "saveDialog"
            property int attachment: -1
            function ask(index, name) {
                attachment = index
                selectedFile = currentFolder + "/" + encodeURIComponent(name)
                open()
            }
            title: "Сохранить как…"
            acceptLabel: "Сохранить"
            currentFolder: UserFolders.downloads
            fileMode: FileDialog.SaveFile
            // The body model asks before replacing, after the choice, once.
            options: FileDialog.DontConfirmOverwrite
            onAccepted: root.body.saveAttachment(attachment, selectedFile)
        }
    }
}
