import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Olvik

// The page of the settings route "rules": the learnt sender rules, newest
// first, each with its category and a button that forgets it; the empty view
// while there are none. State and steps live in the view-model.
Item {
    id: screen

    property var route: ({})
    property var extra
    property string title

    RulesViewModel {
        id: vm
        objectName: "rules"
    }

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
                text: "Правила сортировки"
                textStyle: Theme.text.titleLarge
                elide: Text.ElideRight
            }
        }

        ReadableWidth {
            Layout.fillWidth: true
            Layout.fillHeight: true

            EmptyView {
                objectName: "rulesEmpty"
                anchors.fill: parent
                visible: vm.empty
                icon: Lucide.Folders
                title: "Правил пока нет"
                text: "Откройте письмо и нажмите на его категорию, чтобы переложить. Olvik запомнит отправителя и будет раскладывать его письма так же."
            }

            Flickable {
                id: flick
                anchors.fill: parent
                visible: !vm.empty
                clip: true
                contentWidth: width
                contentHeight: list.implicitHeight + 48
                boundsBehavior: Flickable.StopAtBounds
                T.ScrollBar.vertical: AppScrollbar {}

                ColumnLayout {
                    id: list
                    x: 24
                    y: 16
                    width: flick.width - 48
                    spacing: 12

                    SelkoText {
                        Layout.fillWidth: true
                        Layout.leftMargin: 4
                        Layout.rightMargin: 4
                        text: "Правило для адреса важнее правила для домена. Когда вы переносите три письма одного домена в одну категорию, Olvik запоминает весь домен."
                        textStyle: Theme.text.bodyMedium
                        color: Theme.selko.textMuted
                        wrapMode: Text.Wrap
                    }

                    AppCard {
                        Layout.fillWidth: true
                        padding: 4
                        implicitHeight: rows.implicitHeight + 2 * padding
                        ColumnLayout {
                            id: rows
                            width: parent.width
                            spacing: 0
                            Repeater {
                                model: vm.rows
                                delegate: RowLayout {
                                    id: rule
                                    required property var modelData
                                    required property int index
                                    objectName: "rule" + index
                                    Layout.fillWidth: true
                                    Layout.minimumHeight: 56
                                    Layout.leftMargin: 16
                                    spacing: 16
                                    Icon {
                                        glyph: Categories.icon(rule.modelData.category)
                                        size: 22
                                        color: Theme.category(rule.modelData.category).accent
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        Layout.topMargin: 8
                                        Layout.bottomMargin: 8
                                        spacing: 0
                                        SelkoText {
                                            objectName: "ruleTitle"
                                            Layout.fillWidth: true
                                            text: rule.modelData.title
                                            textFormat: Text.PlainText
                                            textStyle: Theme.text.bodyLarge
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                        }
                                        SelkoText {
                                            Layout.fillWidth: true
                                            text: rule.modelData.text
                                            textStyle: Theme.text.bodyMedium
                                            color: Theme.selko.textMuted
                                            elide: Text.ElideRight
                                        }
                                    }
                                    IconButton {
                                        objectName: "forgetRule"
                                        glyph: Lucide.Trash2
                                        tooltip: "Забыть"
                                        onClicked: vm.remove(rule.modelData.key)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
