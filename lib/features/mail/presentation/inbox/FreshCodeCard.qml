import QtQuick
import QtQuick.Layouts
import Olvik

// The card of the freshest one-time code: "Код от" the sender, the code and
// a button that copies it; a tap elsewhere opens the message.
AppCard {
    id: card

    required property var item
    readonly property var colours: Theme.category("codes")
    signal copy()
    signal open()

    color: colours.container
    tappable: true
    onTapped: card.open()
    implicitHeight: layout.implicitHeight + 2 * padding

    RowLayout {
        id: layout
        width: card.width - 2 * card.padding
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            SelkoText {
                Layout.fillWidth: true
                text: "Код от " + (card.item.fromName || card.item.fromAddress || "")
                textStyle: Theme.text.labelLarge
                color: card.colours.onContainer
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            SelkoText {
                objectName: "freshCode"
                text: card.item.code || ""
                textStyle: Theme.text.code
                color: card.colours.onContainer
            }
        }
        FilledButton {
            objectName: "copyCodeButton"
            text: "Копировать"
            fill: card.colours.accent
            ink: Theme.colors.surface
            onClicked: card.copy()
        }
    }
}
