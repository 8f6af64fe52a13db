import QtQuick
import QtQuick.Templates as T
import Olvik

// A card: corner radius 20, filled with `color` (surfaceContainerLow), the card
// shadow, a 1 px outlineVariant border in the dark theme only; taps call
// `tapped` when `tappable` (onTap of the design).
Item {
    id: card

    default property alias content: holder.data
    property real padding: 16
    property color color: Theme.colors.surfaceContainerLow
    property bool tappable: false
    signal tapped()

    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding

    Shadows { shadows: Theme.selko.cardShadow; radius: 20 }

    Rectangle {
        id: box
        anchors.fill: parent
        radius: 20
        color: card.color
        border.width: Theme.dark ? 1 : 0
        border.color: Theme.colors.outlineVariant
    }

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Theme.colors.onSurface
        opacity: press.pressed ? 0.06 : (hover.hovered ? 0.04 : 0)
    }
    FocusRing { control: card; controlRadius: 20 }

    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: card.padding
    }

    TapHandler {
        id: press
        enabled: card.tappable
        onTapped: card.tapped()
    }
    HoverHandler {
        id: hover
        enabled: card.tappable
        cursorShape: Qt.PointingHandCursor
    }
    activeFocusOnTab: tappable
    Keys.onSpacePressed: if (tappable) tapped()
    Keys.onReturnPressed: if (tappable) tapped()
    Keys.onEnterPressed: if (tappable) tapped()
    Accessible.role: tappable ? Accessible.Button : Accessible.Grouping
}
