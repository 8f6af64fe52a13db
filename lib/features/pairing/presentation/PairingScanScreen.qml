import QtQuick
import QtQuick.Layouts
import QtMultimedia
import Olvik

// The page of "/settings/web": the camera reads the pairing code of the web
// version, and the sheet asks which mailboxes go to the browser. Scanning,
// the preview and the approval live in the view-model.
Item {
    id: screen

    property var route: ({})
    property var extra
    property string title

    PairingScanViewModel {
        id: vm
        objectName: "pairingScan"
        videoSink: viewfinder.videoSink
        onLeft: message => { SnackBarHost.showText(message); Router.pop() }
    }
    Connections {
        target: vm
        function onChanged() {
            if (vm.sheetOpen && !confirmSheet.visible) confirmSheet.open()
            else if (!vm.sheetOpen && confirmSheet.visible) confirmSheet.close()
        }
    }

    // The capture pipeline exists only while the camera runs: without a camera
    // it would be built for nothing, and its bus keeps the event loop busy.
    Loader {
        active: vm.cameraAvailable && vm.cameraActive && vm.cameraError === ""
        sourceComponent: Component {
            CaptureSession {
                camera: Camera {
                    active: true
                    onErrorOccurred: vm.cameraFailed()
                }
                videoOutput: viewfinder
            }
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
                text: "Почта в браузере"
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
                width: Math.min(flick.width - 48, 480)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 20

                SelkoText {
                    objectName: "scanInstruction"
                    Layout.fillWidth: true
                    text: vm.instruction
                    textStyle: Theme.text.bodyLarge
                    wrapMode: Text.Wrap
                }

                Rectangle {
                    id: cameraBox
                    objectName: "cameraBox"
                    Layout.fillWidth: true
                    Layout.preferredHeight: width
                    radius: 28
                    color: vm.cameraError !== "" ? Theme.colors.surfaceContainerHigh : "black"
                    clip: true

                    VideoOutput {
                        id: viewfinder
                        anchors.fill: parent
                        visible: vm.cameraError === ""
                        fillMode: VideoOutput.PreserveAspectCrop
                    }
                    // The corners of the view, rounded over the square frame.
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -14
                        radius: 42
                        color: "transparent"
                        border.width: 14
                        border.color: Theme.colors.surface
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: parent.width - 64
                        visible: vm.cameraError !== ""
                        spacing: 12
                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            glyph: Lucide.CameraOff
                            size: 40
                            color: Theme.colors.onSurfaceVariant
                        }
                        SelkoText {
                            objectName: "cameraError"
                            Layout.fillWidth: true
                            text: vm.cameraError
                            textStyle: Theme.text.bodyLarge
                            color: Theme.colors.onSurfaceVariant
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                        }
                    }
                }

                SelkoText {
                    objectName: "wrongCodeHint"
                    Layout.fillWidth: true
                    visible: vm.wrongCode
                    text: "Это не код Olvik. Нужен код со страницы входа в веб-версию."
                    textStyle: Theme.text.bodyMedium
                    color: Theme.colors.error
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    PairingConfirmSheet {
        id: confirmSheet
        vm: vm
    }
}
