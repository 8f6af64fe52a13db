import QtQuick
import QtWebEngine
import Olvik

// An HTML mail body at its full height, inside the reader's scrolling list.
// The document is built and checked by HtmlMessageController; the page's own
// JavaScript never runs (the height is measured and the page scrolled in an
// isolated world), and every link the user follows leaves through `link`
// (with the other address its text shows, if any). Where the link under the
// pointer leads is shown beside the pointer. The web view covers only the
// part of a tall mail around the reader's viewport, with the document
// scrolled inside it to match, and is released while the mail is far out of
// sight: its memory follows the screen, not the mail's length. The user
// never scrolls the page itself: the wheel over it and the reading keys while
// it has the focus scroll the reader around it instead.
Item {
    id: root

    property string html
    // The pictures the HTML names by "cid:", as the body model gives them.
    property var inlineParts
    property bool remoteImages: false
    signal link(url uri, string claimed)

    implicitHeight: controller.height

    // The reader's viewport over this mail: [top, height], null while hidden
    // (the last one holds). The mail's place in the reader moves with the
    // reader's content, hence its height among the arguments.
    readonly property var viewport: {
        const reader = scroller.target
        if (!reader) return [0, 0]
        if (!root.visible) return null
        return viewportIn(reader, reader.contentY, reader.height, reader.contentHeight)
    }
    onViewportChanged: if (viewport) controller.setViewport(viewport[0], viewport[1])
    function viewportIn(reader, contentY, height, contentHeight) {
        return [contentY - root.mapToItem(reader.contentItem, 0, 0).y, height]
    }

    // The page while it is kept. It is made in this view's own context, not
    // a Loader's: a measurement's answer that arrives after the page was let
    // go still finds its engine.
    property Item web: null
    function keepPage() {
        if (controller.pageKept && !web) {
            web = pageComponent.createObject(pageArea)
        } else if (!controller.pageKept && web) {
            web.destroy()
            web = null
        }
    }
    Component.onCompleted: keepPage()

    function scrollPage() {
        if (web && !web.loading)
            web.runJavaScript(controller.scrollingScript(), WebEngineScript.ApplicationWorld)
    }

    HtmlMessageController {
        id: controller
        html: root.html
        inlineParts: root.inlineParts
        remoteImages: root.remoteImages
        dark: Theme.dark
        shown: root.visible
        onLinkActivated: (uri, claimed) => root.link(uri, claimed)
        onMeasureRequested: {
            if (root.web)
                root.web.runJavaScript(controller.measuringScript, WebEngineScript.ApplicationWorld,
                                       result => controller.takeMeasurement(result))
        }
        onPageChanged: {
            root.keepPage()
            root.scrollPage()
        }
    }

    // The nearest Flickable around this view: the reader's list.
    FlickScroller {
        id: scroller
        target: {
            for (let item = root.parent; item; item = item.parent)
                if (item instanceof Flickable) return item
            return null
        }
    }

    Item {
        id: pageArea
        y: controller.pageTop
        width: root.width
        height: controller.pageHeight
    }
    Component {
        id: pageComponent
        WebEngineView {
            objectName: "htmlPage"
            anchors.fill: parent
            profile: controller.profile
            url: controller.url
            backgroundColor: "transparent"
            settings.javascriptEnabled: false
            settings.javascriptCanOpenWindows: false
            settings.javascriptCanAccessClipboard: false
            settings.localContentCanAccessRemoteUrls: false
            settings.localContentCanAccessFileUrls: false
            settings.localStorageEnabled: false
            settings.pluginsEnabled: false
            settings.errorPageEnabled: false
            settings.hyperlinkAuditingEnabled: false
            settings.dnsPrefetchEnabled: false
            settings.autoLoadIconsForPage: false
            settings.touchIconsEnabled: false
            settings.webGLEnabled: false
            settings.showScrollBars: false
            settings.navigateOnDropEnabled: false
            settings.focusOnNavigationEnabled: false
            settings.allowRunningInsecureContent: false
            onNavigationRequested: request => controller.decideNavigation(request)
            onNewWindowRequested: request => controller.decideNewWindow(request)
            onLinkHovered: hoveredUrl => controller.hoverLink(hoveredUrl)
            // The engine would print every console message, blocked loads with
            // the mail's own addresses among them, to the program's output.
            onJavaScriptConsoleMessage: (level, message, lineNumber, sourceId) => {}
            onLoadingChanged: info => {
                if (info.status !== WebEngineLoadingInfo.LoadSucceededStatus) return
                root.scrollPage()
                controller.pageLoaded()
            }
            // Only the reader moves the page: a key or a selection that scrolled
            // it would leave it out of step with its place in the reader.
            onScrollPositionChanged: {
                if (!loading && Math.abs(scrollPosition.y - controller.pageTop) > 1) root.scrollPage()
            }
        }
    }

    // Over the page only the wheel is taken: presses, hovers and the
    // pointer's shape stay the page's (links, selecting text).
    MouseArea {
        objectName: "htmlWheel"
        anchors.fill: pageArea
        acceptedButtons: Qt.NoButton
        onWheel: wheel => wheel.accepted = scroller.wheel(wheel)
    }

    // Clicked into, the page has the keys; only the reader scrolls, so these scroll it.
    Shortcut {
        sequences: [StandardKey.MoveToNextPage, "Space"]
        enabled: root.web !== null && root.web.activeFocus && scroller.target !== null
        onActivated: scroller.pageDown()
    }
    Shortcut {
        sequences: [StandardKey.MoveToPreviousPage, "Shift+Space"]
        enabled: root.web !== null && root.web.activeFocus && scroller.target !== null
        onActivated: scroller.pageUp()
    }
    Shortcut {
        sequences: ["Home", StandardKey.MoveToStartOfDocument]
        enabled: root.web !== null && root.web.activeFocus && scroller.target !== null
        onActivated: scroller.toTop()
    }
    Shortcut {
        sequences: ["End", StandardKey.MoveToEndOfDocument]
        enabled: root.web !== null && root.web.activeFocus && scroller.target !== null
        onActivated: scroller.toBottom()
    }

    HoverHandler { id: pointer }

    LinkHint {
        objectName: "linkHint"
        text: controller.hoverText
        point: pointer.point.position
    }
}
