import QtQuick
import QtQuick.Layouts
import Olvik

// The add-account form's failure: an icon and the text on the error container,
// with "Открыть настройки Почты" (`opened`) when a settings page may help.
Rectangle {
    id: card

    property string text
    property bool pageAvailable: false
    signal opened()

    radius: 14
    color: Theme.colors.errorContainer
    implicitHeight: body.implicitHeight + 32

    ColumnLayout {
        id: body
        x: 16
        y: 16
        width: card.width - 32
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Icon {
                Layout.alignment: Qt.AlignTop
                glyph: Lucide.CircleAlert
                size: 20
                color: Theme.colors.onErrorContainer
            }
            SelkoText {
                objectName: "errorText"
                Layout.fillWidth: true
                text: card.text
                textStyle: Theme.text.bodyMedium
                color: Theme.colors.onErrorContainer
                wrapMode: Text.Wrap
            }
        }
        LinkButton {
            visible: card.pageAvailable
            Layout.leftMargin: 20
            text: "Открыть настройки Почты"
            ink: Theme.colors.onErrorContainer
            onClicked: card.opened()
        }
    }
}
