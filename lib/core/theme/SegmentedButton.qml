import QtQuick
import QtQuick.Templates as T
import Olvik

// A row of exclusive choices in one stadium outline: `options` are texts,
// `currentIndex` the chosen one; `activated(index)` reports a choice. Each
// segment is reachable with Tab and chosen with Space or Enter.
Row {
    id: group

    property var options: []
    property int currentIndex: 0
    signal activated(int index)

    height: 40
    Repeater {
        model: group.options
        delegate: T.Button {
            id: segment
            required property int index
            required property string modelData
            readonly property bool first: index === 0
            readonly property bool last: index === group.options.length - 1
            width: Math.max(72, label.implicitWidth + 32)
            height: group.height
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData
            Accessible.checked: group.currentIndex === index
            onClicked: { group.currentIndex = index; group.activated(index) }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            contentItem: SelkoText {
                id: label
                text: segment.modelData
                textStyle: Theme.text.labelLarge
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: group.currentIndex === segment.index ? Theme.colors.onPrimaryContainer : Theme.colors.onSurface
            }
            background: Item {
                clip: true
                Rectangle {
                    // The outer ends are round, the inner joins straight.
                    x: segment.first ? 0 : -height
                    width: parent.width + (segment.first ? 0 : height) + (segment.last ? 0 : height)
                    height: parent.height
                    radius: height / 2
                    color: group.currentIndex === segment.index ? Theme.colors.primaryContainer : "transparent"
                    border.width: 1
                    border.color: Theme.colors.outline
                }
                Rectangle {
                    anchors.fill: parent
                    color: Theme.colors.onSurface
                    opacity: segment.down ? 0.06 : (segment.hovered ? 0.04 : 0)
                }
            }
            FocusRing { control: segment; controlRadius: 8 }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }
}
