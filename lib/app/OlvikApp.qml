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
        onActivated: Router.back()
    }
    TapHandler {
        acceptedButtons: Qt.BackButton
        gesturePolicy: TapHandler.WithinBounds
        onTapped: Router.back()
    }

    PageStack {
        id: pages
        anchors.fill: parent
        model: Router.pages
    }

    // The outbox's bars appear over whatever page is open.
    OutboxListener {}
    MessageActionsSheet {}

    // The outbox's pinned bars, one per held, sending or failed message, stay
    // above the ordinary snack bar, which never replaces them. All of them
    // stand above the page's compose button and navigation bar.
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Math.max(24, pages.bottomClearance + 8)
        width: Math.min(parent.width - 32, 560)
        spacing: 8

        Repeater {
            model: SnackBarHost.pinned
            SnackBar {
                required property var modelData
                objectName: "pinnedBar-" + modelData.key
                width: parent.width
                message: modelData.text
                actionLabel: modelData.actionLabel
                secondActionLabel: modelData.secondActionLabel
                onActionTriggered: SnackBarHost.triggerPinnedAction(modelData.key)
                onSecondActionTriggered: SnackBarHost.triggerPinnedSecondAction(modelData.key)
            }
        }

        SnackBar {
            objectName: "snackBar"
            width: parent.width
            message: SnackBarHost.text
            actionLabel: SnackBarHost.actionLabel
            secondActionLabel: SnackBarHost.secondActionLabel
            shown: SnackBarHost.visible
            onActionTriggered: SnackBarHost.triggerAction()
            onSecondActionTriggered: SnackBarHost.triggerSecondAction()
        }
    }
}
