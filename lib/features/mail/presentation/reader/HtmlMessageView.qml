import QtQuick
import QtWebEngine
import Olvik

// An HTML mail body at its full height, inside the reader's scrolling list.
// The document is built and checked by HtmlMessageController; the page's own
// JavaScript never runs (the height is measured in an isolated world), and
// every link the user follows leaves through `link` (with the other address
// its text shows, if any). Where the link under the pointer leads is shown
// beside the pointer. The page never scrolls itself (it is as tall as its
// document), so the wheel over it and the reading keys while it has the focus
// scroll the reader around it instead.
Item {
    id: root

    property string html
    // The pictures the HTML names by "cid:", as the body model gives them.
    property var inlineParts
    property bool remoteImages: false
    signal link(url uri, string claimed)

    implicitHeight: controller.height

    HtmlMessageController {
        id: controller
        html: root.html
        inlineParts: root.inlineParts
        remoteImages: root.remoteImages
        dark: Theme.dark
        shown: root.visible
        onLinkActivated: (uri, claimed) => root.link(uri, claimed)
        onMeasureRequested: web.runJavaScript(controller.measuringScript, WebEngineScript.ApplicationWorld,
                                              result => controller.takeMeasurement(result))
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

    WebEngineView {
        id: web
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
            if (info.status === WebEngineLoadingInfo.LoadSucceededStatus)
                controller.pageLoaded()
        }
    }

    // Over the page only the wheel is taken: presses, hovers and the
    // pointer's shape stay the page's (links, selecting text).
    MouseArea {
        objectName: "htmlWheel"
        anchors.fill: web
        acceptedButtons: Qt.NoButton
        onWheel: wheel => wheel.accepted = scroller.wheel(wheel)
    }

    // Clicked into, the page has the keys; it cannot scroll, so these scroll the reader.
    Shortcut {
        sequences: [StandardKey.MoveToNextPage, "Space"]
        enabled: web.activeFocus && scroller.target !== null
        onActivated: scroller.pageDown()
    }
    Shortcut {
        sequences: [StandardKey.MoveToPreviousPage, "Shift+Space"]
        enabled: web.activeFocus && scroller.target !== null
        onActivated: scroller.pageUp()
    }
    Shortcut {
        sequences: ["Home", StandardKey.MoveToStartOfDocument]
        enabled: web.activeFocus && scroller.target !== null
        onActivated: scroller.toTop()
    }
    Shortcut {
        sequences: ["End", StandardKey.MoveToEndOfDocument]
        enabled: web.activeFocus && scroller.target !== null
        onActivated: scroller.toBottom()
    }

    HoverHandler { id: pointer }

    LinkHint {
        objectName: "linkHint"
        text: controller.hoverText
        point: pointer.point.position
    }
}
