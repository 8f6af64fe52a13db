import QtQuick
import QtQuick.Layouts
import Olvik

// A plain-text body as selectable text with its web and e-mail addresses as
// links; the quoted part of a reply stays folded behind a button.
ColumnLayout {
    id: root

    property string text
    signal link(url uri)

    spacing: 8

    PlainMessageModel {
        id: model
        text: root.text
        linkColor: Theme.selko.link
    }

    component LinkedText: TextEdit {
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.RichText
        wrapMode: TextEdit.Wrap
        selectionColor: Theme.colors.primaryContainer
        selectedTextColor: Theme.colors.onPrimaryContainer
        onLinkActivated: link => root.link(link)
        HoverHandler { cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor }
    }

    LinkedText {
        Layout.fillWidth: true
        text: model.mainText
        font: Theme.text.bodyLarge.font
        color: Theme.colors.onSurface
    }

    LinkButton {
        visible: model.hasQuote
        leftPadding: 0
        text: model.quoteButtonText
        onClicked: model.quoteShown = !model.quoteShown
    }

    Item {
        Layout.fillWidth: true
        visible: model.hasQuote && model.quoteShown
        implicitHeight: quote.implicitHeight

        Rectangle {
            width: 3
            height: parent.height
            color: Theme.colors.outline
        }
        LinkedText {
            id: quote
            x: 15
            width: parent.width - x
            text: model.quoteText
            font: Theme.text.bodyLarge.font
            color: Theme.selko.textMuted
        }
    }
}
