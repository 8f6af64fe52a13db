import QtQuick
import QtQuick.Layouts
import Olvik

// The banner of an account that fails to synchronise: the address and the
// failure's text on the error container, with "Войти" when the server refused
// the login.
Rectangle {
    id: banner

    required property var problem
    signal signIn()

    implicitHeight: layout.implicitHeight + 24
    radius: 16
    color: Theme.colors.errorContainer

    RowLayout {
        id: layout
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 12 }
        spacing: 12
        Icon {
            glyph: banner.problem.signIn ? Lucide.KeyRound : Lucide.TriangleAlert
            size: 20
            color: Theme.colors.onErrorContainer
        }
        SelkoText {
            Layout.fillWidth: true
            text: banner.problem.text
            textStyle: Theme.text.bodyMedium
            color: Theme.colors.onErrorContainer
            wrapMode: Text.Wrap
        }
        FilledButton {
            objectName: "signInButton"
            visible: banner.problem.signIn
            text: "Войти"
            fill: Theme.colors.error
            ink: Theme.colors.onError
            implicitHeight: 40
            leftPadding: 16
            rightPadding: 16
            onClicked: banner.signIn()
        }
    }
}
