import QtQuick

// The root view: the application's frame, in which the router shows its pages.
Rectangle {
    id: root
    color: "#F7F7FA"

    Text {
        anchors.centerIn: parent
        text: "Olvik"
        font.pixelSize: 32
        font.weight: Font.DemiBold
        color: "#1B1B1F"
    }
}
