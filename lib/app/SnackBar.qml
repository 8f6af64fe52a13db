import QtQuick
import QtQuick.Layouts
import Olvik

// One floating snack bar: stadium shape, inverseSurface, bodyMedium text and up
// to two actions in inversePrimary. What it says and does comes from its user.
Rectangle {
    id: bar

    property string message
    property string actionLabel
    property string secondActionLabel
    property bool shown: true
    property string buttonPrefix: objectName

    signal actionTriggered()
    signal secondActionTriggered()

    implicitHeight: Math.max(48, content.implicitHeight + 16)
    radius: height / 2
    color: Theme.colors.inverseSurface
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 8
        spacing: 8
        SelkoText {
            Layout.fillWidth: true
            text: bar.message
            textFormat: Text.PlainText
            textStyle: Theme.text.bodyMedium
            color: Theme.colors.onInverseSurface
            wrapMode: Text.Wrap
        }
        LinkButton {
            objectName: bar.buttonPrefix + "Action"
            visible: bar.actionLabel.length > 0
            text: bar.actionLabel
            ink: Theme.colors.inversePrimary
            onClicked: bar.actionTriggered()
        }
        LinkButton {
            objectName: bar.buttonPrefix + "SecondAction"
            visible: bar.secondActionLabel.length > 0
            text: bar.secondActionLabel
            ink: Theme.colors.inversePrimary
            onClicked: bar.secondActionTriggered()
        }
    }
}
