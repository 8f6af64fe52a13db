import QtQuick
import QtQuick.Layouts
import Olvik

// One message row: the avatar (or, while selecting, the selection mark), the
// sender or "Кому: …", the thread counter, attachment and flag marks, the
// date, the subject, the preview and a line of markers (code, category,
// account). `selected` and `expanded` are undefined when they do not apply.
Rectangle {
    id: tile
    objectName: "messageTile"

    property string title: ""
    property string subject: ""
    property string preview: ""
    property string dateText: ""
    property bool unread: false
    property bool flagged: false
    property bool hasAttachments: false
    property int threadSize: 1
    property string code: ""
    property string category: "important"
    property string avatarName: ""
    property string avatarAddress: ""
    property bool showCategory: false
    property string accountLabel: ""
    property bool outgoing: false
    property var selected: undefined
    property bool open: false
    property var expanded: undefined
    // The keyboard's current row of a focused list: drawn with the focus ring.
    property bool current: false

    readonly property bool selecting: selected !== undefined && selected !== null
    readonly property bool isSelected: selected === true
    readonly property bool hasMarkers: code.length > 0 || showCategory || accountLabel.length > 0

    signal tapped()
    signal longPressed()
    signal avatarTapped()
    signal toggleThread()

    implicitWidth: 360
    implicitHeight: Math.max(68, content.implicitHeight + 24)
    color: isSelected ? Theme.colors.primaryContainer : open ? Theme.colors.surfaceContainerHigh : "transparent"
    Behavior on color { ColorAnimation { duration: 160; easing.type: Easing.Linear } }
    Accessible.role: Accessible.ListItem
    Accessible.name: title + ", " + subject

    HoverHandler { id: hover }
    Rectangle {
        objectName: "tileHover"
        anchors.fill: parent
        color: Theme.colors.onSurface
        opacity: hover.hovered && !tile.isSelected ? 0.04 : 0
    }
    Rectangle {
        objectName: "tileFocus"
        anchors { fill: parent; margins: 2 }
        visible: tile.current
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: Theme.selko.focusBorder
    }

    TapHandler {
        id: tap
        // The release that ends a press-and-hold is no tap.
        property bool held: false
        onPressedChanged: if (pressed) held = false
        // Ctrl+click is the desktop's press-and-hold.
        onTapped: {
            if (held) return
            if (tap.point.modifiers & Qt.ControlModifier) tile.longPressed()
            else tile.tapped()
        }
        onLongPressed: {
            held = true
            tile.longPressed()
        }
    }

    Item {
        id: avatarArea
        objectName: "tileAvatar"
        x: 16
        y: 12
        width: 44
        height: 44

        SenderAvatar {
            name: tile.avatarName
            address: tile.avatarAddress
            size: 44
            opacity: tile.selecting ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 160 } }
        }
        Item {
            anchors.fill: parent
            opacity: tile.selecting ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 160 } }
            Rectangle {
                anchors.centerIn: parent
                width: 26
                height: 26
                radius: 13
                color: "transparent"
                border.width: 2
                border.color: Theme.colors.outline
                opacity: tile.isSelected ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 160 } }
            }
            Rectangle {
                objectName: "tileSelectedMark"
                anchors.centerIn: parent
                width: 26
                height: 26
                radius: 13
                color: Theme.colors.primary
                opacity: tile.isSelected ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 160 } }
                Icon { anchors.centerIn: parent; glyph: Lucide.Check; size: 16; color: Theme.colors.onPrimary }
            }
        }
        // Controls inside the tile take the press for themselves (an exclusive
        // grab), so the tile's own tap does not fire as well.
        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: tile.avatarTapped() }
    }

    ColumnLayout {
        id: content
        anchors { left: avatarArea.right; leftMargin: 12; right: parent.right; rightMargin: 16; top: parent.top; topMargin: 12 }
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            SelkoText {
                objectName: "tileTitle"
                Layout.fillWidth: true
                text: tile.title
                textStyle: Theme.text.titleSmall
                font.weight: tile.unread ? Font.ExtraBold : Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            Rectangle {
                objectName: "threadCounter"
                visible: tile.threadSize >= 2
                implicitWidth: counter.implicitWidth + 14
                implicitHeight: 20
                radius: height / 2
                color: Theme.colors.surfaceContainerHigh
                Accessible.role: Accessible.Button
                Accessible.name: "Писем в переписке: " + tile.threadSize
                Row {
                    id: counter
                    anchors.centerIn: parent
                    spacing: 2
                    SelkoText {
                        text: tile.threadSize
                        textStyle: Theme.text.labelSmall
                        font.weight: Font.Bold
                        color: Theme.selko.textMuted
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Icon {
                        glyph: tile.expanded === true ? Lucide.ChevronUp : Lucide.ChevronDown
                        size: 14
                        color: Theme.selko.textMuted
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: tile.toggleThread() }
                KeyPress { onActivated: tile.toggleThread() }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
            Icon { visible: tile.hasAttachments; glyph: Lucide.Paperclip; size: 16; color: Theme.selko.textMuted }
            Icon { visible: tile.flagged; glyph: Lucide.Flag; size: 16; color: Theme.category("codes").accent }
            Item { implicitWidth: 2; implicitHeight: 1 }
            SelkoText {
                objectName: "tileDate"
                text: tile.dateText
                textStyle: Theme.text.labelMedium
                font.weight: tile.unread ? Font.Bold : Font.Medium
                color: tile.unread ? Theme.selko.link : Theme.selko.textMuted
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SelkoText {
                objectName: "tileSubject"
                Layout.fillWidth: true
                text: tile.subject
                textStyle: Theme.text.bodyMedium
                font.weight: tile.unread ? Font.Bold : Font.Medium
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            Rectangle {
                visible: tile.unread
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: Theme.colors.primary
            }
        }
        SelkoText {
            Layout.fillWidth: true
            visible: tile.preview.length > 0
            text: tile.preview
            textStyle: Theme.text.bodySmall
            color: Theme.selko.textMuted
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Flow {
            Layout.fillWidth: true
            Layout.topMargin: 4
            visible: tile.hasMarkers
            spacing: 8
            CodeChip { visible: tile.code.length > 0; code: tile.code }
            Row {
                objectName: "tileCategory"
                visible: tile.showCategory
                height: 26
                spacing: 4
                readonly property var colours: Theme.category(tile.category)
                Icon { glyph: Categories.icon(tile.category); size: 13; color: parent.colours.accent; anchors.verticalCenter: parent.verticalCenter }
                SelkoText {
                    text: Categories.label(tile.category)
                    textStyle: Theme.text.labelSmall
                    color: parent.colours.onContainer
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            SelkoText {
                objectName: "tileAccount"
                visible: tile.accountLabel.length > 0
                height: 26
                text: tile.accountLabel
                textStyle: Theme.text.labelSmall
                color: Theme.selko.textMuted
            }
        }
    }
}
