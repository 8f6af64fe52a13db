import QtQuick
import Olvik

// One action of a SwipeActionRow: its icon, label and colour, whether firing
// it dismisses the row, and the signal that fires it (onTrigger of the design).
QtObject {
    property int icon: 0
    property string label: ""
    property color color: Theme.selko.brand
    property bool dismisses: false
    signal triggered()
}
