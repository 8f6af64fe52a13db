import QtQuick
import Olvik

// One of the pairing screens on the page colour, chosen by `screen`.
Rectangle {
    id: page
    property string screen
    color: Theme.colors.surface

    Component { id: phone; WebPairingScreen {} }
    Component { id: scan; PairingScanScreen {} }
    Component { id: browsers; BrowsersScreen {} }

    Loader {
        objectName: "loader"
        anchors.fill: parent
        sourceComponent: page.screen === "phone" ? phone : (page.screen === "scan" ? scan : browsers)
    }
}
