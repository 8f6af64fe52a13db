import QtQuick
import Olvik

// Where the link under the pointer leads, in a small bubble below the pointer
// and inside its parent; hidden while `text` is empty. The address comes from
// the mail, so it is shown as plain text.
ToolTipText {
    property point point

    visible: text !== ""
    x: Math.max(0, Math.min(point.x + 12, parent.width - width))
    y: point.y + 20 + height <= parent.height ? point.y + 20 : Math.max(0, point.y - height - 8)
    width: Math.min(implicitLabelWidth + 16, parent.width)
}
