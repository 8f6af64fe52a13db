import QtQuick
import QtQuick.Layouts
import Olvik

// The sender and the recipients; a tap anywhere toggles the full form with
// addresses ("Кому", "Копия", "Ответ на") and the full date.
Item {
    id: root

    required property var header
    property bool expanded: false

    implicitHeight: row.implicitHeight

    component Field: SelkoText {
        property string label
        property string value
        Layout.fillWidth: true
        text: label + ": " + value
        textStyle: Theme.text.bodySmall
        color: Theme.selko.textMuted
        wrapMode: Text.Wrap
    }

    RowLayout {
        id: row
        width: parent.width
        spacing: 12
        SenderAvatar {
            Layout.alignment: Qt.AlignTop
            size: 44
            name: root.header.name || ""
            address: root.header.address || ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                SelkoText {
                    Layout.fillWidth: true
                    text: root.header.name || ""
                    textStyle: Theme.text.titleMedium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                SelkoText {
                    text: root.header.shortDate || ""
                    textStyle: Theme.text.bodySmall
                    color: Theme.selko.textMuted
                }
            }
            SelkoText {
                Layout.fillWidth: true
                visible: !root.expanded
                text: root.header.recipients || ""
                textStyle: Theme.text.bodySmall
                color: Theme.selko.textMuted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            SelkoText {
                Layout.fillWidth: true
                visible: root.expanded
                text: root.header.address || ""
                textStyle: Theme.text.bodySmall
                color: Theme.selko.textMuted
                elide: Text.ElideRight
            }
            Field { visible: root.expanded; label: "Кому"; value: root.header.to || "" }
            Field { visible: root.expanded && (root.header.cc || "").length > 0; label: "Копия"; value: root.header.cc || "" }
            Field { visible: root.expanded && (root.header.replyTo || "").length > 0; label: "Ответ на"; value: root.header.replyTo || "" }
            SelkoText {
                visible: root.expanded
                text: root.header.fullDate || ""
                textStyle: Theme.text.bodySmall
                color: Theme.selko.textMuted
            }
        }
    }

    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: root.expanded = !root.expanded }
    KeyPress { objectName: "senderHeaderKeys"; controlRadius: 12; onActivated: root.expanded = !root.expanded }
}
