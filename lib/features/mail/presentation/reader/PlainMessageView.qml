import QtQuick
import Olvik

// A plain-text body as selectable text with its web and e-mail addresses as
// links; the quoted part of a reply stays folded behind a button, and where the
// link under the pointer leads is shown beside the pointer. A long body
// comes in blocks (PlainMessageModel), and only the blocks near what the
// enclosing Flickable shows are made: the list moves along with that visible
// part, and the view is as tall as the whole text.
Item {
    id: root

    property string text
    signal link(url uri, string claimed)

    // The Flickable this view scrolls in (none in a bare harness), and the
    // part of this view it shows, in this view's coordinates.
    property Flickable viewport: null
    property real shownTop: 0
    property real shownHeight: height

    // Taken after the change that made it, not bound: a new height lays the
    // page out again, which resizes the list and changes its content height
    // while that height is still being set.
    implicitHeight: takenHeight
    property real takenHeight: 0
    function takeHeight() { takenHeight = list.contentHeight }

    function place() {
        if (!viewport) {
            shownTop = 0
            shownHeight = height
            follow()
            return
        }
        const top = viewport.contentItem.mapToItem(root, 0, viewport.contentY).y
        shownHeight = Math.min(height, viewport.height)
        shownTop = Math.max(0, Math.min(top, height - shownHeight))
        follow()
    }

    // The list shows the part of the text that stands where it stands; set
    // here rather than bound, as the list moves its own content on a reset.
    function follow() {
        list.contentY = list.originY + shownTop
    }

    Component.onCompleted: {
        takeHeight()
        for (let item = parent; item; item = item.parent) {
            if (item instanceof Flickable) {
                viewport = item
                break
            }
        }
        place()
    }
    // Later, not at once: placing the list changes its height, and with it
    // this view's, which would come back here within the same change.
    onHeightChanged: Qt.callLater(place)
    onYChanged: Qt.callLater(place)
    Connections {
        target: root.viewport
        function onContentYChanged() { Qt.callLater(root.place) }
        function onHeightChanged() { Qt.callLater(root.place) }
        function onContentHeightChanged() { Qt.callLater(root.place) }
    }

    PlainMessageModel {
        id: plainModel
        text: root.text
        linkColor: Theme.selko.link
    }

    component LinkedText: TextEdit {
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.RichText
        wrapMode: TextEdit.Wrap
        font: Theme.text.bodyLarge.font
        selectionColor: Theme.colors.primaryContainer
        selectedTextColor: Theme.colors.onPrimaryContainer
        // A link's text here is its own address: it claims nothing else.
        onLinkActivated: link => root.link(link, "")
        onHoveredLinkChanged: plainModel.hoverLink(hoveredLink)
        HoverHandler {
            id: pointer
            cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
            onPointChanged: hint.point = parent.mapToItem(root, point.position)
        }
    }

    ListView {
        id: list
        objectName: "plainBody"
        width: parent.width
        y: root.shownTop
        height: root.viewport ? root.shownHeight : contentHeight
        onContentHeightChanged: Qt.callLater(root.takeHeight)
        onOriginYChanged: Qt.callLater(root.follow)
        onCountChanged: Qt.callLater(root.follow)
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        // A screen above and below stays made, so a wheel turn finds it ready.
        cacheBuffer: Math.max(0, root.shownHeight)
        model: plainModel

        delegate: Loader {
            required property int kind
            required property string text
            width: ListView.view.width
            sourceComponent: kind === PlainMessageModel.QuoteButton ? quoteButton
                             : kind === PlainMessageModel.QuoteBlock ? quoteBlock : textBlock
        }
    }

    Component {
        id: textBlock
        LinkedText {
            width: parent.width
            text: parent.text
            color: Theme.colors.onSurface
        }
    }

    Component {
        id: quoteButton
        Item {
            width: parent.width
            implicitHeight: button.implicitHeight + 16
            LinkButton {
                id: button
                y: 8
                leftPadding: 0
                text: parent.parent.text
                onClicked: plainModel.quoteShown = !plainModel.quoteShown
            }
        }
    }

    Component {
        id: quoteBlock
        Item {
            width: parent.width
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
                text: parent.parent.text
                color: Theme.selko.textMuted
            }
        }
    }

    LinkHint {
        id: hint
        objectName: "linkHint"
        z: 1
        text: plainModel.hoverText
    }
}
