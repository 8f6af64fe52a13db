import QtQuick
import QtQuick.Templates as T
import Olvik

// A list row: corner radius 14, an optional leading icon in
// onSurfaceVariant, the title in bodyLarge, an optional subtitle in
// bodyMedium textMuted and an optional trailing item. Pressable rows show a
// hover state and the pointing hand and act on Space and Enter.
T.ItemDelegate {
    id: row

    property int glyph: 0
    property string subtitle: ""
    property Component trailing: null
    property bool pressable: true
    // The title's and the icon's colours (a destructive row draws both in error).
    property color ink: Theme.colors.onSurface
    property color iconInk: Theme.colors.onSurfaceVariant

    implicitWidth: 320
    implicitHeight: Math.max(56, column.implicitHeight + 16)
    leftPadding: 16
    rightPadding: 16
    focusPolicy: pressable ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: pressable
    Keys.onReturnPressed: if (pressable) clicked()
    Keys.onEnterPressed: if (pressable) clicked()

    contentItem: Item {
        Icon {
            id: leading
            visible: row.glyph !== 0
            glyph: row.glyph
            size: 22
            color: row.iconInk
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            id: column
            anchors {
                left: leading.visible ? leading.right : parent.left; leftMargin: leading.visible ? 16 : 0
                right: trailer.left; rightMargin: trailer.width > 0 ? 12 : 0
                verticalCenter: parent.verticalCenter
            }
            SelkoText { width: parent.width; text: row.text; textStyle: Theme.text.bodyLarge; color: row.ink; elide: Text.ElideRight }
            SelkoText {
                width: parent.width
                visible: row.subtitle !== ""
                text: row.subtitle
                textStyle: Theme.text.bodyMedium
                color: Theme.selko.textMuted
                elide: Text.ElideRight
            }
        }
        Loader {
            id: trailer
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            sourceComponent: row.trailing
        }
    }
    background: Rectangle {
        radius: 14
        color: Theme.colors.onSurface
        opacity: !row.pressable ? 0 : row.down ? 0.06 : (row.hovered ? 0.04 : 0)
        FocusRing { control: row; controlRadius: 14 }
    }
    HoverHandler { enabled: row.pressable; cursorShape: Qt.PointingHandCursor }
}
