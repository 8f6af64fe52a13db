import QtQuick
import Olvik

// The root view: the page stack of the router on the theme's background, and
// the application's single snack bar above every page.
Rectangle {
    id: root

    color: Theme.colors.surface

    PageStack {
        anchors.fill: parent
        model: Router.pages
    }

    SnackBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 32, 560)
    }
}
