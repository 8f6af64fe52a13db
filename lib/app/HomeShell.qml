import QtQuick
import QtQuick.Layouts
import Olvik

// The home shell: the three branches (inbox, folders, settings), each with
// its own page stack, and the bottom bar that switches between them. Tapping
// the current branch again goes back to its first page.
Item {
    id: shell

    property var route
    property var extra
    property string title

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: Router.currentBranch
            Repeater {
                model: 3
                delegate: PageStack {
                    required property int index
                    model: Router.branch(index)
                }
            }
        }

        BottomBarFrame {
            Layout.fillWidth: true
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                height: 64
                Repeater {
                    model: [
                        { "label": "Входящие", "icon": Lucide.Inbox },
                        { "label": "Папки", "icon": Lucide.Folder },
                        { "label": "Настройки", "icon": Lucide.Settings }
                    ]
                    delegate: Item {
                        id: item
                        required property int index
                        required property var modelData
                        readonly property bool selected: Router.currentBranch === index
                        width: Math.min(160, shell.width / 3)
                        height: 64
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.label
                        Column {
                            anchors.centerIn: parent
                            spacing: 4
                            Icon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                glyph: item.modelData.icon
                                color: item.selected ? Theme.selko.link : Theme.selko.textMuted
                            }
                            SelkoText {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: item.modelData.label
                                textStyle: Theme.text.labelMedium
                                font.weight: item.selected ? Font.Bold : Theme.text.labelMedium.font.weight
                                color: item.selected ? Theme.selko.link : Theme.selko.textMuted
                            }
                        }
                        TapHandler { onTapped: Router.goBranch(item.index, item.selected) }
                    }
                }
            }
        }
    }
}
