import QtQuick
import Olvik

// The root view: the page stack of the router on the theme's background, and
// the application's single snack bar above every page. Esc, Alt+Left and the
// mouse's back button go back, as the back gesture does.
Rectangle {
    id: root

    color: Theme.colors.surface

    Shortcut {
        sequences: ["Esc", "Alt+Left", "Back"]
        context: Qt.WindowShortcut
        onActivated: Router.pop()
    }
    TapHandler {
        acceptedButtons: Qt.BackButton
        gesturePolicy: TapHandler.WithinBounds
        onTapped: Router.pop()
    }

    PageStack {
        anchors.fill: parent
        model: Router.pages
    }

    // The outbox's snack bars appear over whatever page is open.
    OutboxListener {}
    MessageActionsSheet {}

    SnackBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 32, 560)
    }
}
