import QtQuick
import Olvik

// Shows a stack of pages from a PageStackModel: one PageFrame per page, the
// top one visible, those under it kept alive (with their state) but hidden. A
// page put on top slides in from the side, a full-screen dialog from below.
Item {
    id: stack

    property var model: null
    readonly property int count: model ? model.count : 0
    property bool entering: false
    // How much of the window's bottom the top page's own controls take (its
    // compose button, its navigation bar), so that what floats above every
    // page can stand clear of them.
    readonly property real bottomClearance: {
        const top = frames.count > 0 ? frames.itemAt(frames.count - 1) : null
        return top ? top.bottomClearance : 0
    }

    clip: true

    Repeater {
        id: frames
        model: stack.model
        delegate: PageFrame {
            id: frame
            required property int index
            width: stack.width
            height: stack.height
            visible: index === stack.count - 1 || (stack.entering && index === stack.count - 2)
            z: index

            Component.onCompleted: {
                if (index > 0 && index === stack.count - 1) {
                    stack.entering = true
                    if (fullscreenDialog) { y = stack.height; enterDialog.start() }
                    else { x = stack.width / 4; opacity = 0; enterPage.start() }
                }
            }
            ParallelAnimation {
                id: enterPage
                NumberAnimation { target: frame; property: "x"; to: 0; duration: 220; easing.type: Easing.OutCubic }
                NumberAnimation { target: frame; property: "opacity"; to: 1; duration: 160 }
                onFinished: stack.entering = false
            }
            NumberAnimation {
                id: enterDialog
                target: frame; property: "y"; to: 0; duration: 280; easing.type: Easing.OutCubic
                onFinished: stack.entering = false
            }
        }
    }
}
