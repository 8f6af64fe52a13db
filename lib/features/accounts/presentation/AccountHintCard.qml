import QtQuick
import QtQuick.Layouts
import Olvik

// The card that tells how to let a mail program in: a title, a text, numbered
// steps and a button that opens the service's settings page (`opened`), in the
// codes category's colours.
AppCard {
    id: card

    property string title
    property string text
    property var steps: []
    property string button
    signal opened()

    readonly property var colours: Theme.category("codes")
    color: colours.container
    implicitHeight: body.implicitHeight + 2 * padding

    ColumnLayout {
        id: body
        width: parent.width
        spacing: 8
        RowLayout {
            spacing: 10
            Icon { glyph: Lucide.KeyRound; size: 20; color: card.colours.accent }
            SelkoText {
                Layout.fillWidth: true
                text: card.title
                textStyle: Theme.text.titleSmall
                color: card.colours.onContainer
                wrapMode: Text.Wrap
            }
        }
        SelkoText {
            Layout.fillWidth: true
            text: card.text
            textStyle: Theme.text.bodyMedium
            color: card.colours.onContainer
            wrapMode: Text.Wrap
        }
        Repeater {
            model: card.steps
            delegate: SelkoText {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                textStyle: Theme.text.bodyMedium
                color: card.colours.onContainer
                wrapMode: Text.Wrap
            }
        }
        LinkButton {
            Layout.leftMargin: -12
            text: card.button
            ink: card.colours.accent
            onClicked: card.opened()
        }
    }
}
