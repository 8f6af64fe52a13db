import QtQuick
import QtWebEngine
import Olvik

// An HTML mail body at its full height, inside the reader's scrolling list.
// The document is built and checked by HtmlMessageController; the page's own
// JavaScript never runs (the height is measured in an isolated world), and
// every link the user follows leaves through `link` (with the other address
// its text shows, if any). Where the link under the pointer leads is shown
// beside the pointer.
Item {
    id: root

    property string html
    property bool remoteImages: false
    signal link(url uri, string claimed)

    implicitHeight: controller.height

    HtmlMessageController {
        id: controller
        html: root.html
        remoteImages: root.remoteImages
        dark: Theme.dark
        shown: root.visible
        onLinkActivated: (uri, claimed) => root.link(uri, claimed)
        onMeasureRequested: web.runJavaScript(controller.measuringScript, WebEngineScript.ApplicationWorld,
                                              result => controller.takeMeasurement(result))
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

    HoverHandler { id: pointer }

    LinkHint {
        objectName: "linkHint"
        text: controller.hoverText
        point: pointer.point.position
    }
}
