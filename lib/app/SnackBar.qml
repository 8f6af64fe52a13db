import QtQuick
import QtQuick.Layouts
import Olvik

// The floating snack bar of the application's snack-bar host: stadium shape,
// inverseSurface, bodyMedium text and an action in inversePrimary.
Rectangle {
    id: bar

    implicitHeight: Math.max(48, content.implicitHeight + 16)
    radius: height / 2
    color: Theme.colors.inverseSurface
    opacity: SnackBars.visible ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: SnackBars.text

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 8
        spacing: 8
        SelkoText {
            Layout.fillWidth: true
            text: SnackBars.text
            textStyle: Theme.text.bodyMedium
            color: Theme.colors.onInverseSurface
            wrapMode: Text.Wrap
        }
        LinkButton {
            objectName: "snackAction"
            visible: SnackBars.actionLabel.length > 0
            text: SnackBars.actionLabel
            ink: Theme.colors.inversePrimary
            onClicked: SnackBars.triggerAction()
        }
        LinkButton {
            objectName: "snackSecondAction"
            visible: SnackBars.secondActionLabel.length > 0
            text: SnackBars.secondActionLabel
            ink: Theme.colors.inversePrimary
            onClicked: SnackBars.triggerSecondAction()
        }
    }
}
