import QtQuick
import Olvik

// The wrapping of every page the router shows, from the outside in: the
// orientation policy, the scaffold background, the safe area (desktop windows
// have no side insets) and, for most pages, the readable width. The
// tap-to-unfocus layer watches the whole window (TapUnfocus). The page gets its
// route values (`route`), the extra value it was opened with and its title.
Rectangle {
    id: frame

    required property string page
    required property string title
    required property var values
    required property var extra
    required property bool readableWidth
    required property bool fullscreenDialog

    readonly property real bottomClearance: loader.item && loader.item.bottomClearance !== undefined
                                            ? loader.item.bottomClearance : 0

    color: Theme.colors.surface

    OrientationPolicy { size: Qt.size(frame.width, frame.height) }

    ReadableWidth {
        anchors.fill: parent
        maxWidth: frame.readableWidth ? 760 : Number.MAX_VALUE
        Loader {
            id: loader
            anchors.fill: parent
        }
    }

    Component.onCompleted: loader.setSource("qrc:/Olvik/" + page,
                                            { "route": values, "extra": extra, "title": title })
}
