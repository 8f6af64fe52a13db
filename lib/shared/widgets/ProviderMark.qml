import QtQuick
import Olvik

// The square mark of a mail service (`provider`: its wire id) on a plate of
// radius 14: the Google "G" on white for Gmail, a white letter on the service's
// colour for Mail.ru, Yandex and Rambler, an icon in the avatar-palette colours
// of the id for iCloud and any other service.
Rectangle {
    id: mark

    property string provider: "custom"
    property real size: 36
    readonly property var palette: Theme.avatarFor(provider)
    readonly property var letters: ({ "mailru": ["@", "#005FF9"], "yandex": ["Я", "#FC3F1D"], "rambler": ["R", "#315EFB"] })
    readonly property bool lettered: letters[provider] !== undefined

    width: size
    height: size
    radius: 14
    color: provider === "gmail" ? "white" : lettered ? letters[provider][1] : palette.background
    border.width: provider === "gmail" ? 1 : 0
    border.color: Theme.colors.outlineVariant
    Accessible.ignored: true

    Image {
        visible: mark.provider === "gmail"
        anchors.centerIn: parent
        width: mark.size / 2
        height: mark.size / 2
        source: visible ? "qrc:/Olvik/assets/brand/google_g.svg" : ""
        sourceSize: Qt.size(width * 2, height * 2)
    }
    Text {
        visible: mark.lettered
        anchors.centerIn: parent
        text: mark.lettered ? mark.letters[mark.provider][0] : ""
        textFormat: Text.PlainText
        color: "white"
        font.family: Theme.text.titleSmall.font.family
        font.weight: Font.Bold
        font.pixelSize: Math.max(1, Math.round(mark.size / 2))
        lineHeightMode: Text.ProportionalHeight
        lineHeight: 1.0
    }
    Icon {
        visible: mark.provider !== "gmail" && !mark.lettered
        anchors.centerIn: parent
        glyph: mark.provider === "icloud" ? Lucide.Cloud : Lucide.Server
        size: mark.size / 2
        color: mark.palette.foreground
    }
}
