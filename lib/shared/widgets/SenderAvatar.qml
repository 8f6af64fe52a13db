import QtQuick
import Olvik

// A sender's avatar: a circle in the palette colours of the address with the
// initials of the display name (`name`, else the address's local part, else
// the address) in titleSmall at 0.36 × size.
Rectangle {
    id: avatar

    property string name: ""
    property string address: ""
    property real size: 44
    readonly property string displayName: name.length > 0 ? name
        : (address.indexOf("@") > 0 ? address.substring(0, address.indexOf("@")) : address)
    readonly property var colours: Theme.avatarFor(address)

    width: size
    height: size
    radius: size / 2
    color: colours.background
    Accessible.role: Accessible.Graphic
    Accessible.name: displayName

    Text {
        anchors.centerIn: parent
        text: Initials.of(avatar.displayName)
        textFormat: Text.PlainText
        font.family: Theme.text.titleSmall.font.family
        font.weight: Theme.text.titleSmall.font.weight
        font.pixelSize: Math.max(1, Math.round(avatar.size * 0.36))
        lineHeightMode: Text.ProportionalHeight
        lineHeight: 1.0
        color: avatar.colours.foreground
    }
}
