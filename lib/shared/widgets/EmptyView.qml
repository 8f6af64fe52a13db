import QtQuick
import QtQuick.Layouts
import Olvik

// The empty state of a list or screen: a 72 px circle with the icon, the
// title, an optional text and an optional action, centred and kept 112 px
// clear of the bottom edge. `scrollable` puts it in an always-scrollable view
// at least as tall as the space, so pull-to-refresh works on an empty list.
Item {
    id: root

    property int icon: 0
    property string title: ""
    property string text: ""
    property Component action: null
    property color iconColor: Theme.colors.primary
    property color circleColor: Theme.colors.primaryContainer
    property bool scrollable: false
    readonly property alias flickable: flick

    Flickable {
        id: flick
        anchors.fill: parent
        interactive: root.scrollable
        boundsBehavior: Flickable.DragOverBounds
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 32 + 112)

        ColumnLayout {
            id: column
            spacing: 0
            x: 32
            width: flick.width - 64
            y: Math.max(32, (flick.contentHeight - 112 - implicitHeight) / 2 + 16)

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 72; height: 72; radius: 36
                color: root.circleColor
                Icon { anchors.centerIn: parent; glyph: root.icon; size: 32; color: root.iconColor }
            }
            Item { Layout.preferredHeight: 20 }
            SelkoText {
                Layout.fillWidth: true
                text: root.title
                textStyle: Theme.text.titleLarge
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { Layout.preferredHeight: 8; visible: root.text.length > 0 }
            SelkoText {
                Layout.fillWidth: true
                visible: root.text.length > 0
                text: root.text
                textStyle: Theme.text.bodyMedium
                color: Theme.selko.textMuted
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { Layout.preferredHeight: 20; visible: root.action !== null }
            Loader {
                Layout.alignment: Qt.AlignHCenter
                sourceComponent: root.action
                active: root.action !== null
            }
        }
    }
}
