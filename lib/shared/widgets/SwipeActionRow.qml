import QtQuick
import Olvik

// A row that reveals an action when dragged sideways: `start` for a rightward
// swipe, `end` for a leftward one. The gesture itself (resistance, arming at
// 80 px, firing, springing back, collapsing) is SwipeGesture's; this draws it.
// Taps and vertical scrolling pass through to the child.
Item {
    id: row

    default property alias content: holder.data
    property SwipeAction start: null
    property SwipeAction end: null
    readonly property alias gesture: gesture
    readonly property SwipeAction shownAction: gesture.offset > 0 ? start : gesture.offset < 0 ? end : null

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height * gesture.collapse
    height: implicitHeight
    clip: true

    SwipeGesture {
        id: gesture
        hasStart: row.start !== null
        hasEnd: row.end !== null
        startDismisses: row.start !== null && row.start.dismisses
        endDismisses: row.end !== null && row.end.dismisses
        onTriggered: function(side) {
            const action = side === SwipeGesture.Start ? row.start : row.end
            if (action) action.triggered()
        }
    }

    Rectangle {
        id: background
        anchors.fill: parent
        visible: row.shownAction !== null
        color: gesture.armed && row.shownAction ? row.shownAction.color : Theme.colors.surfaceContainerHigh
        Behavior on color { ColorAnimation { duration: 160 } }

        Column {
            id: face
            readonly property color ink: gesture.armed ? Theme.colors.surfaceContainerLowest : Theme.selko.textMuted
            anchors.verticalCenter: parent.verticalCenter
            x: gesture.offset > 0 ? 20 : parent.width - width - 20
            spacing: 2
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: row.shownAction ? row.shownAction.icon : 0
                size: 22
                color: face.ink
                scale: gesture.armed ? 1.15 : 1
                Behavior on scale { NumberAnimation { duration: 160 } }
                Behavior on color { ColorAnimation { duration: 160 } }
            }
            SelkoText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: row.shownAction ? row.shownAction.label : ""
                textStyle: Theme.text.labelSmall
                color: face.ink
                maximumLineCount: 1
                Behavior on color { ColorAnimation { duration: 160 } }
            }
        }
    }

    Rectangle {
        x: gesture.offset
        width: row.width
        height: holder.childrenRect.height
        color: Theme.colors.surface
        Item {
            id: holder
            width: parent.width
            height: childrenRect.height
        }
    }

    DragHandler {
        id: drag
        target: null
        yAxis.enabled: false
        property real last: 0
        onActiveChanged: {
            if (active) {
                last = 0
                gesture.dragStarted()
            } else {
                gesture.dragEnded()
            }
        }
        onTranslationChanged: {
            if (!active) return
            gesture.dragUpdated(translation.x - last)
            last = translation.x
        }
    }
}
