import QtQuick
import QtQuick.Templates as T
import Olvik

// A round icon button, at least 44 × 44, with an optional tooltip text used
// as its accessible name and shown after a moment of hover.
T.Button {
    id: control

    property int glyph: 0
    property real iconSize: 22
    property color ink: Theme.colors.onSurfaceVariant
    property string tooltip: ""

    implicitWidth: 44
    implicitHeight: 44
    Accessible.name: tooltip

    contentItem: Icon {
        glyph: control.glyph
        size: control.iconSize
        color: control.ink
    }
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    FocusRing { control: control }

    // The name on hover: drawn in the window's overlay so no neighbour hides
    // it, below the button (above it at the window's bottom edge) and kept
    // inside the window. It takes no input, so whatever lies under it still
    // gets the pointer.
    readonly property Item tipLayer: T.Overlay.overlay
    Timer { id: hoverDelay; interval: 600; running: control.hovered && control.tooltip !== "" }
    ToolTipText {
        id: tip
        objectName: "iconButtonTooltip"
        property bool due: false
        readonly property point at: visible ? control.mapToItem(parent, 0, 0) : Qt.point(0, 0)
        parent: control.tipLayer
        visible: due && control.hovered && !control.down && control.tipLayer !== null
        text: control.tooltip
        x: parent ? Math.max(4, Math.min(parent.width - width - 4, at.x + (control.width - width) / 2)) : 0
        y: parent && at.y + control.height + 4 + height > parent.height - 4 ? at.y - height - 4
                                                                            : at.y + control.height + 4
        Connections {
            target: hoverDelay
            function onTriggered() { tip.due = true }
        }
        Connections {
            target: control
            function onHoveredChanged() { if (!control.hovered) tip.due = false }
        }
    }

    background: Rectangle {
        radius: width / 2
        color: Theme.colors.onSurface
        opacity: control.down ? 0.06 : (control.hovered ? 0.04 : 0)
    }
}
