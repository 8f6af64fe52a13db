import QtQuick
import Olvik

// The indeterminate circular progress indicator: a primary arc turning on a
// surfaceContainerHigh ring. The arc is painted once and only rotated.
Item {
    id: spinner

    property real size: 32
    property real lineWidth: 3

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.ProgressBar

    Canvas {
        id: arc
        anchors.fill: parent
        readonly property color track: Theme.colors.surfaceContainerHigh
        readonly property color ink: Theme.colors.primary
        onTrackChanged: requestPaint()
        onInkChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            const r = (spinner.size - spinner.lineWidth) / 2
            ctx.reset()
            ctx.lineWidth = spinner.lineWidth
            ctx.lineCap = "round"
            ctx.strokeStyle = track
            ctx.beginPath(); ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI); ctx.stroke()
            ctx.strokeStyle = ink
            ctx.beginPath(); ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 1.8); ctx.stroke()
        }
        RotationAnimation on rotation {
            running: spinner.visible
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
        }
    }
}
