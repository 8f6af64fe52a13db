import QtQuick

// Scrolls `target` for the reading gestures that reach it from elsewhere: a
// wheel or touchpad turn over a view that would swallow it (the HTML mail's web
// view), and PageUp/PageDown, Space/Shift+Space, Home and End.
QtObject {
    id: scroller

    property Flickable target
    // One wheel notch, as the list views of the toolkit move.
    readonly property real notch: 60

    function scrollTo(y) {
        if (!target) return
        target.cancelFlick()
        const bottom = Math.max(target.originY, target.originY + target.contentHeight - target.height)
        target.contentY = Math.max(target.originY, Math.min(y, bottom))
    }
    function by(dy) { if (target) scrollTo(target.contentY + dy) }
    function pageDown() { if (target) by(target.height * 0.9) }
    function pageUp() { if (target) by(-target.height * 0.9) }
    function toTop() { if (target) scrollTo(target.originY) }
    function toBottom() { if (target) scrollTo(target.originY + target.contentHeight) }

    // True when the turn was vertical and so taken; a sideways turn is left to the view.
    function wheel(event) {
        if (!target) return false
        const dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * notch
        if (dy === 0) return false
        by(-dy)
        return true
    }

    // True when the key is one of the reading keys, which it then handles.
    function key(event) {
        if (!target) return false
        const shift = event.modifiers & Qt.ShiftModifier
        switch (event.key) {
        case Qt.Key_PageDown: pageDown(); return true
        case Qt.Key_PageUp: pageUp(); return true
        case Qt.Key_Space: if (shift) pageUp(); else pageDown(); return true
        case Qt.Key_Home: toTop(); return true
        case Qt.Key_End: toBottom(); return true
        }
        return false
    }
}
