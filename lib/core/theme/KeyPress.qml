import QtQuick
import Olvik

// Lets a drawn control (an item with a TapHandler, not a Qt Quick Controls
// button) be used from the keyboard: placed inside it, this takes the focus
// with Tab, draws the focus ring around the control and emits `activated` on
// Enter, Return or Space, as a click would act.
Item {
    id: root

    property real controlRadius: parent ? parent.height / 2 : 0
    signal activated()

    anchors.fill: parent
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space) return
        event.accepted = true
        root.activated()
    }
    FocusRing { control: root; controlRadius: root.controlRadius }
}
