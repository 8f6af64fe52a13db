import QtQuick
import QtQuick.Templates as T
import Olvik

// One destination of the rail or the navigation bar: a 24 px icon over its
// label, always shown; the selected one in `link` with the label in weight
// 700, the others in textMuted. No indicator and no hover overlay, as the
// theme's navigation bar; the hand cursor and the focus ring still show.
T.AbstractButton {
    id: item

    property int glyph: 0
    property string label: ""
    property bool selected: false
    signal activated()

    implicitHeight: 64
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.selected: selected
    onClicked: activated()
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()

    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 4
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: item.glyph
                size: 24
                color: item.selected ? Theme.selko.link : Theme.selko.textMuted
            }
            SelkoText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: item.label
                textStyle: Theme.text.labelMedium
                font.weight: item.selected ? Font.Bold : Theme.text.labelMedium.font.weight
                color: item.selected ? Theme.selko.link : Theme.selko.textMuted
            }
        }
    }
    background: Item { FocusRing { control: item; controlRadius: 16 } }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
