import QtQuick
import QtQuick.Layouts
import Olvik

// A plain-text body as selectable text with its web and e-mail addresses as
// links; the quoted part of a reply stays folded behind a button. Where the
// link under the pointer leads is shown beside the pointer.
ColumnLayout {
    id: root

    property string text
    signal link(url uri, string claimed)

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
        // A link's text here is its own address: it claims nothing else.
        onLinkActivated: link => root.link(link, "")
        onHoveredLinkChanged: model.hoverLink(hoveredLink)
        HoverHandler {
            id: pointer
            cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
            onPointChanged: hint.point = parent.mapToItem(root, point.position)
        }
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

    LinkHint {
        id: hint
        objectName: "linkHint"
        Layout.preferredWidth: 0
        Layout.preferredHeight: 0
        text: model.hoverText
    }
}
