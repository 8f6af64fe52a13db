import QtQuick
import QtQuick.Layouts
import Olvik

// The page of "/welcome/phone": the pairing QR code a phone scans to hand its
// mailboxes over, the three steps, and the error card. State and polling live
// in the view-model.
Item {
    id: screen

    property var route: ({})
    property var extra
    property string title

    WebPairingViewModel {
        id: vm
        objectName: "webPairing"
        onFinished: Router.go("/inbox")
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
                text: "Вход с телефона"
                textStyle: Theme.text.titleLarge
                elide: Text.ElideRight
            }
        }

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: column
                y: 8
                width: Math.min(flick.width - 48, 560)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 0

                SelkoText {
                    Layout.fillWidth: true
                    text: "Откройте почту с телефона"
                    textStyle: Theme.text.headlineSmall
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                }
                Item { Layout.preferredHeight: 8 }
                SelkoText {
                    Layout.fillWidth: true
                    text: "Ящики, подключённые в Olvik на телефоне, откроются здесь — без паролей."
                    textStyle: Theme.text.bodyLarge
                    color: Theme.selko.textMuted
                    wrapMode: Text.Wrap
                }
                Item { Layout.preferredHeight: 24 }

                Rectangle {
                    id: qrCard
                    objectName: "qrCard"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 272
                    Layout.preferredHeight: 272
                    color: Theme.selko.paper
                    border.color: Theme.selko.paperBorder
                    border.width: 1
                    radius: 20

                    Spinner {
                        objectName: "qrProgress"
                        anchors.centerIn: parent
                        visible: vm.stage === WebPairingViewModel.Waiting || vm.stage === WebPairingViewModel.Finishing
                    }
                    QrCodeView {
                        objectName: "qrCode"
                        anchors.fill: parent
                        anchors.margins: 20
                        visible: vm.stage === WebPairingViewModel.Showing
                        text: vm.link
                        Accessible.role: Accessible.Graphic
                        Accessible.name: "QR-код для входа с телефона"
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        visible: vm.stage === WebPairingViewModel.Expired
                        spacing: 16
                        SelkoText {
                            Layout.alignment: Qt.AlignHCenter
                            text: "Код устарел"
                            textStyle: Theme.text.titleMedium
                            color: "#1E2333"
                        }
                        FilledButton {
                            objectName: "newCodeButton"
                            Layout.alignment: Qt.AlignHCenter
                            text: "Новый код"
                            leftPadding: 48
                            onClicked: vm.start()
                            Icon {
                                x: 20
                                anchors.verticalCenter: parent.verticalCenter
                                glyph: Lucide.RefreshCw
                                size: 18
                                color: Theme.colors.onPrimary
                            }
                        }
                    }
                }
                Item { Layout.preferredHeight: 28 }

                // A Column, not a layout: a wrapped step takes the height it
                // has at its final width, not the one it had before.
                Column {
                    Layout.fillWidth: true
                    spacing: 14
                    Repeater {
                        model: ["Откройте Olvik на телефоне", "Настройки → «Компьютер и браузер»",
                            "Наведите камеру на код и подтвердите"]
                        delegate: Row {
                            required property string modelData
                            required property int index
                            width: parent.width
                            spacing: 14
                            Rectangle {
                                id: number
                                width: 28; height: 28; radius: 14
                                color: Theme.colors.primary
                                SelkoText {
                                    anchors.centerIn: parent
                                    text: index + 1
                                    textStyle: Theme.text.labelLarge
                                    color: Theme.colors.onPrimary
                                }
                            }
                            SelkoText {
                                width: parent.width - number.width - parent.spacing
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData
                                textStyle: Theme.text.bodyLarge
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
                Item { Layout.preferredHeight: 8 }

                AccountErrorCard {
                    objectName: "pairingError"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    visible: vm.error !== ""
                    text: vm.error
                }
            }
        }
    }
}
