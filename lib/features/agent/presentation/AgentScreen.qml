import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Olvik

// The page of the settings route "agent": the access and changes switches,
// and while access is on, the endpoint, the key and the client snippets.
// State and steps live in the view-model.
Item {
    id: screen

    property var route: ({})
    property var extra
    property string title

    AgentViewModel {
        id: vm
        objectName: "agentAccess"
    }

    function copy(text) {
        vm.copy(text)
        SnackBarHost.showText("Скопировано")
    }

    component CopyButton: IconButton {
        property string copied
        glyph: Lucide.Copy
        tooltip: "Скопировать"
        onClicked: screen.copy(copied)
    }

    component Snippet: AppCard {
        id: snippet
        property string text
        property alias copyName: snippetCopy.objectName
        Layout.fillWidth: true
        implicitHeight: Math.max(snippetText.implicitHeight, snippetCopy.implicitHeight) + 2 * padding
        RowLayout {
            width: parent.width
            spacing: 8
            TextEdit {
                id: snippetText
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                text: snippet.text
                font.family: "monospace"
                font.pixelSize: 13
                color: Theme.colors.onSurface
                selectionColor: Theme.colors.primaryContainer
                selectedTextColor: Theme.colors.onPrimaryContainer
            }
            CopyButton {
                id: snippetCopy
                Layout.alignment: Qt.AlignTop
                copied: snippet.text
            }
        }
    }

    component SectionTitle: SelkoText {
        Layout.fillWidth: true
        Layout.topMargin: 8
        textStyle: Theme.text.titleSmall
        color: Theme.colors.primary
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
                text: "Доступ для ИИ-агентов"
                textStyle: Theme.text.titleLarge
                elide: Text.ElideRight
            }
        }

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: form.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: form
                x: 24
                y: 16
                width: flick.width - 48
                spacing: 12

                SelkoText {
                    Layout.fillWidth: true
                    text: "Агент — Claude, Cursor или другой клиент MCP на этом компьютере — сможет читать и искать письма, а если разрешить, то и отвечать, архивировать и удалять. Работает, пока Olvik открыта."
                    textStyle: Theme.text.bodyMedium
                    color: Theme.selko.textMuted
                    wrapMode: Text.Wrap
                }

                AppCard {
                    Layout.fillWidth: true
                    implicitHeight: switches.implicitHeight + 2 * padding
                    ColumnLayout {
                        id: switches
                        width: parent.width
                        spacing: 16
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                SelkoText { text: "Разрешить доступ"; textStyle: Theme.text.titleSmall }
                                SelkoText {
                                    objectName: "accessLine"
                                    Layout.fillWidth: true
                                    text: vm.accessLine
                                    textFormat: Text.PlainText
                                    textStyle: Theme.text.bodyMedium
                                    color: vm.accessLineIsError ? Theme.colors.error : Theme.selko.textMuted
                                    wrapMode: Text.Wrap
                                }
                            }
                            SelkoSwitch {
                                objectName: "accessSwitch"
                                checked: vm.enabled
                                Accessible.name: "Разрешить доступ"
                                onToggled: vm.setEnabled(checked)
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                SelkoText {
                                    text: "Отправка и изменения"
                                    textStyle: Theme.text.titleSmall
                                    opacity: vm.enabled ? 1 : 0.5
                                }
                                SelkoText {
                                    objectName: "changesLine"
                                    Layout.fillWidth: true
                                    text: vm.changesLine
                                    textStyle: Theme.text.bodyMedium
                                    color: Theme.selko.textMuted
                                    wrapMode: Text.Wrap
                                }
                            }
                            SelkoSwitch {
                                objectName: "changesSwitch"
                                enabled: vm.enabled
                                checked: vm.allowChanges
                                Accessible.name: "Отправка и изменения"
                                onToggled: vm.setAllowChanges(checked)
                            }
                        }
                    }
                }

                ColumnLayout {
                    objectName: "connection"
                    visible: vm.connectionShown
                    Layout.fillWidth: true
                    spacing: 12

                    SectionTitle { text: "Подключение" }
                    AppCard {
                        Layout.fillWidth: true
                        implicitHeight: rows.implicitHeight + 2 * padding
                        ColumnLayout {
                            id: rows
                            width: parent.width
                            spacing: 8
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                SelkoText {
                                    Layout.preferredWidth: 64
                                    text: "Адрес"
                                    textStyle: Theme.text.bodyMedium
                                    color: Theme.selko.textMuted
                                }
                                TextEdit {
                                    objectName: "endpointText"
                                    Layout.fillWidth: true
                                    readOnly: true
                                    selectByMouse: true
                                    textFormat: TextEdit.PlainText
                                    wrapMode: TextEdit.WrapAnywhere
                                    text: vm.endpoint
                                    font: Theme.text.bodyMedium.font
                                    color: Theme.colors.onSurface
                                    selectionColor: Theme.colors.primaryContainer
                                    selectedTextColor: Theme.colors.onPrimaryContainer
                                }
                                CopyButton { objectName: "copyEndpoint"; copied: vm.endpoint }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                SelkoText {
                                    Layout.preferredWidth: 64
                                    text: "Ключ"
                                    textStyle: Theme.text.bodyMedium
                                    color: Theme.selko.textMuted
                                }
                                TextEdit {
                                    objectName: "tokenText"
                                    Layout.fillWidth: true
                                    readOnly: true
                                    selectByMouse: vm.tokenShown
                                    textFormat: TextEdit.PlainText
                                    // The hidden key is a row of dots that says nothing by itself:
                                    // it stays on one line rather than wrapping on a narrow window.
                                    wrapMode: vm.tokenShown ? TextEdit.WrapAnywhere : TextEdit.NoWrap
                                    clip: true
                                    text: vm.tokenText
                                    font.family: "monospace"
                                    font.pixelSize: 13
                                    color: Theme.colors.onSurface
                                    selectionColor: Theme.colors.primaryContainer
                                    selectedTextColor: Theme.colors.onPrimaryContainer
                                }
                                IconButton {
                                    objectName: "toggleToken"
                                    glyph: vm.tokenShown ? Lucide.EyeOff : Lucide.Eye
                                    tooltip: vm.tokenShown ? "Скрыть" : "Показать"
                                    onClicked: vm.toggleTokenShown()
                                }
                                CopyButton { objectName: "copyToken"; copied: vm.token }
                            }
                        }
                    }

                    SectionTitle { text: "Claude Code" }
                    Snippet { copyName: "copyCommand"; text: vm.claudeCodeCommand }

                    SectionTitle { text: "Claude Desktop, Cursor и другие" }
                    Snippet { copyName: "copyConfig"; text: vm.mcpJsonConfig }

                    SelkoText {
                        Layout.fillWidth: true
                        text: "Ключ даёт доступ к почте — не публикуйте его. Если он утёк, выпустите новый: старый сразу перестанет работать."
                        textStyle: Theme.text.bodySmall
                        color: Theme.selko.textMuted
                        wrapMode: Text.Wrap
                    }

                    TonalButton {
                        objectName: "newToken"
                        text: "Выпустить новый ключ"
                        onClicked: vm.regenerateToken()
                    }
                }
            }
        }
    }
}
