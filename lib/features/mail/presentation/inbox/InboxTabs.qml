import QtQuick
import Olvik

// The inbox tab strip: the six tabs in a row that scrolls sideways, each with
// its icon, label and unread pill, the selected one on its category's
// container colour; a 2 px progress bar along the bottom while any account
// synchronises. A plain mouse wheel scrolls it sideways, Tab and the arrow
// keys move between the tabs, and a fading edge with a chevron shows that more
// tabs lie beyond it.
Rectangle {
    id: root

    required property var tabs
    property bool syncing: false
    // The tab that last held the keyboard focus: a change of `tabs` makes the
    // tabs anew, and the new one takes the focus back.
    property string focusedCategory: ""

    signal chosen(string category)

    color: Theme.colors.surface
    implicitHeight: 60

    // Scrolls the strip so that `tab` is wholly on screen.
    function reveal(tab) {
        if (!tab) return
        const end = Math.max(0, strip.contentWidth - strip.width)
        if (tab.x < strip.contentX) strip.contentX = tab.x
        else if (tab.x + tab.width > strip.contentX + strip.width)
            strip.contentX = Math.min(end, tab.x + tab.width - strip.width)
    }

    // Moves the keyboard focus to the tab `step` places away, if there is one.
    function focusNext(tab, step) {
        // By the tab's place in the model, not among the row's children or by
        // x: tabs made anew may sit anywhere among the children, and sit at
        // x 0 until the row lays them out at the next frame, which a fast key
        // press can come before.
        const next = tabsRepeater.itemAt(tab.index + step)
        if (!next) return
        next.forceActiveFocus(Qt.TabFocusReason)
        reveal(next)
    }

    // After the current change has settled: while a selection moves, the tab
    // left behind can still read as selected, and revealing it would scroll
    // the new one away.
    function revealSelected() {
        for (let i = 0; i < row.children.length; ++i)
            if (row.children[i].selected) reveal(row.children[i])
    }

    Flickable {
        id: strip
        anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
        contentWidth: row.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        readonly property real end: Math.max(0, contentWidth - width)

        // A mouse wheel turns vertically; here it moves the strip sideways.
        WheelHandler {
            objectName: "tabsWheel"
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            orientation: Qt.Vertical
            target: null
            onWheel: event => {
                const delta = Math.abs(event.angleDelta.x) > Math.abs(event.angleDelta.y)
                            ? event.angleDelta.x : event.angleDelta.y
                strip.contentX = Math.max(0, Math.min(strip.end, strip.contentX - delta / 120 * 60))
            }
        }

        Row {
            id: row
            height: strip.height
            spacing: 8
            onPositioningComplete: Qt.callLater(root.revealSelected)

            Repeater {
                id: tabsRepeater
                model: root.tabs
                onItemAdded: (index, item) => {
                    const window = root.Window.window
                    const lost = !window || !window.activeFocusItem || window.activeFocusItem === window.contentItem
                    if (lost && item.category === root.focusedCategory) item.forceActiveFocus(Qt.TabFocusReason)
                }
                delegate: Rectangle {
                    id: tab
                    required property var modelData
                    required property int index
                    readonly property string category: modelData.category
                    readonly property var colours: Theme.category(category.length > 0 ? category : "important")
                    readonly property bool selected: modelData.selected
                    onSelectedChanged: if (selected) Qt.callLater(root.revealSelected)

                    objectName: "inboxTab_" + (category.length > 0 ? category : "all")
                    anchors.verticalCenter: parent.verticalCenter
                    height: 40
                    width: content.implicitWidth + 28
                    radius: 20
                    color: selected ? colours.container : "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: selected
                    Accessible.onPressAction: root.chosen(category)
                    activeFocusOnTab: true
                    onActiveFocusChanged: if (activeFocus) {
                        root.focusedCategory = category
                        root.reveal(tab)
                    }
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                            root.chosen(category)
                        else if (event.key === Qt.Key_Right) root.focusNext(tab, 1)
                        else if (event.key === Qt.Key_Left) root.focusNext(tab, -1)
                        else return
                        event.accepted = true
                    }
                    FocusRing { controlRadius: tab.radius }

                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: 6
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            glyph: tab.category.length > 0 ? Categories.icon(tab.category) : Lucide.Inbox
                            size: 18
                            color: tab.selected ? tab.colours.accent : Theme.colors.onSurfaceVariant
                        }
                        SelkoText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: tab.modelData.label
                            textStyle: tab.selected ? Theme.text.titleSmall : Theme.text.labelLarge
                            color: tab.selected ? tab.colours.onContainer : Theme.colors.onSurfaceVariant
                        }
                        Rectangle {
                            objectName: "pill"
                            visible: tab.modelData.pill.length > 0
                            anchors.verticalCenter: parent.verticalCenter
                            height: 20
                            width: Math.max(20, pillText.implicitWidth + 12)
                            radius: 10
                            color: tab.colours.accent
                            SelkoText {
                                id: pillText
                                anchors.centerIn: parent
                                text: tab.modelData.pill
                                textStyle: Theme.text.labelSmall
                                color: Theme.colors.surface
                            }
                        }
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: root.chosen(tab.category) }
                }
            }
        }
    }

    // The cue that more tabs lie past an edge: the strip fades out under a chevron.
    component EdgeCue: Item {
        id: cue
        property bool atRight: false
        property color base
        width: 40
        anchors { top: parent.top; bottom: parent.bottom }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: cue.atRight ? "transparent" : cue.base }
                GradientStop { position: 0.6; color: cue.base }
                GradientStop { position: 1; color: cue.atRight ? cue.base : "transparent" }
            }
        }
        Icon {
            anchors { verticalCenter: parent.verticalCenter; right: cue.atRight ? parent.right : undefined; left: cue.atRight ? undefined : parent.left; margins: 4 }
            glyph: cue.atRight ? Lucide.ChevronRight : Lucide.ChevronLeft
            size: 18
            color: Theme.colors.onSurfaceVariant
        }
    }
    EdgeCue {
        objectName: "tabsMoreLeft"
        base: root.color
        anchors.left: parent.left
        visible: strip.contentX > 1
    }
    EdgeCue {
        objectName: "tabsMoreRight"
        base: root.color
        atRight: true
        anchors.right: parent.right
        visible: strip.contentX < strip.end - 1
    }

    LinearProgress {
        objectName: "syncProgress"
        visible: root.syncing
        indeterminate: true
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 2
    }
}
