import QtQuick
import QtQuick.Layouts
import Olvik

// A page whose screen is not built yet: its title bar and the values its route
// carried, so navigation to it can be seen working.
Item {
    id: page

    property var route: ({})
    property var extra
    property string title

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 8
            spacing: 4
            IconButton {
                visible: Router.canPop
                glyph: Lucide.ArrowLeft
                tooltip: "Назад"
                onClicked: Router.pop()
            }
            SelkoText {
                Layout.fillWidth: true
                Layout.leftMargin: Router.canPop ? 0 : 12
                text: page.title
                textStyle: Theme.text.titleLarge
                elide: Text.ElideRight
            }
        }

        EmptyView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            icon: Lucide.Mail
            title: page.title
            text: Object.keys(page.route || {}).map(key => key + ": " + page.route[key])
                  .concat(page.extra !== undefined && page.extra !== null ? [String(JSON.stringify(page.extra))] : [])
                  .join("\n")
        }
    }
}
