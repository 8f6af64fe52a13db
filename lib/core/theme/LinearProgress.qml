import QtQuick
import Olvik

// A progress bar: primary on a surfaceContainerHigh track, 4 px, round ends.
// `value` from 0 to 1; `indeterminate` runs a moving stretch instead.
Rectangle {
    id: bar

    property real value: 0
    property bool indeterminate: false

    implicitWidth: 200
    implicitHeight: 4
    radius: height / 2
    color: Theme.colors.surfaceContainerHigh
    clip: true
    Accessible.role: Accessible.ProgressBar

    Rectangle {
        id: fill
        height: parent.height
        radius: parent.radius
        color: Theme.colors.primary
        width: bar.indeterminate ? bar.width * 0.35 : bar.width * Math.max(0, Math.min(1, bar.value))
        NumberAnimation on x {
            running: bar.indeterminate && bar.visible
            from: -bar.width * 0.35; to: bar.width
            duration: 1200; loops: Animation.Infinite
        }
    }
}
