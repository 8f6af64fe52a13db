import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Olvik

// The settings tab: the mailboxes, the phone, notifications, the cards that
// lead to the sorting rules, agent access and offline storage, remote images,
// the theme and the version. The view-model holds the state and the steps;
// this file lays out and binds.
Item {
    id: screen
    objectName: "settingsScreen"

    property var route: ({})
    property var extra
    property string title

    readonly property alias viewModel: vm

    SettingsViewModel {
        id: vm
        objectName: "settingsViewModel"
    }

    AddAccountSheet { id: addSheet; objectName: "addAccountSheet" }

    component SectionTitle: SelkoText {
        Layout.fillWidth: true
        Layout.topMargin: 16
        Layout.leftMargin: 4
        textStyle: Theme.text.titleSmall
        color: Theme.selko.textMuted
        Accessible.role: Accessible.Heading
    }

    // A row of a card: an optional leading item, a title, a text under it and
    // a trailing item (a chevron unless given).
    component CardRow: T.ItemDelegate {
        id: row
        property string subtitle
        property color subtitleColor: Theme.selko.textMuted
        property alias leading: leadingHolder.data
        property alias trailing: trailingHolder.data
        property bool chevron: true
        Layout.fillWidth: true
        implicitHeight: Math.max(64, rowLayout.implicitHeight + 20)
        leftPadding: 16
        rightPadding: 12
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        Accessible.name: text
        Accessible.description: subtitle
        contentItem: RowLayout {
            id: rowLayout
            spacing: 14
            Item {
                id: leadingHolder
                visible: children.length > 0
                Layout.preferredWidth: childrenRect.width
                Layout.preferredHeight: childrenRect.height
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                SelkoText {
                    Layout.fillWidth: true
                    text: row.text
                    textFormat: Text.PlainText
                    textStyle: Theme.text.bodyLarge
                    elide: Text.ElideRight
                }
                SelkoText {
                    Layout.fillWidth: true
                    visible: row.subtitle !== ""
                    text: row.subtitle
                    textFormat: Text.PlainText
                    textStyle: Theme.text.bodyMedium
                    color: row.subtitleColor
                    wrapMode: Text.Wrap
                }
            }
            Item {
                id: trailingHolder
                visible: children.length > 0
                Layout.preferredWidth: childrenRect.width
                Layout.preferredHeight: childrenRect.height
            }
            Icon {
                visible: row.chevron
                glyph: Lucide.ChevronRight
                size: 20
                color: Theme.selko.textMuted
            }
        }
        background: Rectangle {
            radius: 20
            color: Theme.colors.onSurface
            opacity: row.down ? 0.06 : (row.hovered ? 0.04 : 0)
            FocusRing { control: row; controlRadius: 20 }
        }
    }

    // A row with a switch: the whole row toggles it.
    component SwitchRow: CardRow {
        id: switchRow
        property bool on
        signal switched(bool on)
        chevron: false
        onClicked: switchRow.switched(!switchRow.on)
        Accessible.role: Accessible.CheckBox
        Accessible.checked: on
        trailing: SelkoSwitch {
            objectName: switchRow.objectName + "Switch"
            checked: switchRow.on
            focusPolicy: Qt.NoFocus
            // The setting decides what the switch shows, so the toggle's own
            // change gives way to the binding again.
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => switchRow.on)
                switchRow.switched(wanted)
            }
        }
    }

    component LeadingIcon: Rectangle {
        property alias glyph: icon.glyph
        property alias ink: icon.color
        width: 36
        height: 36
        radius: 12
        color: Theme.colors.surfaceContainerHighest
        Icon { id: icon; anchors.centerIn: parent; size: 20 }
    }

    component Card: AppCard {
        default property alias rows: cardColumn.data
        Layout.fillWidth: true
        padding: 4
        implicitHeight: cardColumn.implicitHeight + 2 * padding
        content: ColumnLayout {
            id: cardColumn
            width: parent.width
            spacing: 0
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            color: Theme.colors.surface
            z: 1
            SelkoText {
                objectName: "settingsTitle"
                anchors { left: parent.left; leftMargin: 24; verticalCenter: parent.verticalCenter }
                text: "Настройки"
                textStyle: Theme.text.headlineMedium
                Accessible.role: Accessible.Heading
            }
        }

        Flickable {
            id: flick
            objectName: "settingsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: form.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: AppScrollbar {}

            ColumnLayout {
                id: form
                x: Math.max(16, (flick.width - 720) / 2)
                y: 0
                width: Math.min(flick.width - 32, 720)
                spacing: 8

                SectionTitle { Layout.topMargin: 0; text: "Ящики" }
                Card {
                    objectName: "accountsCard"
                    Repeater {
                        model: vm.accounts
                        delegate: CardRow {
                            required property var modelData
                            required property int index
                            objectName: "accountRow-" + index
                            text: modelData.email
                            subtitle: modelData.subtitle
                            subtitleColor: modelData.failed ? Theme.colors.error : Theme.selko.textMuted
                            leading: ProviderMark { provider: modelData.provider; size: 36 }
                            onClicked: vm.openAccount(modelData.id)
                        }
                    }
                    CardRow {
                        objectName: "addAccountRow"
                        text: "Добавить ящик"
                        chevron: false
                        leading: LeadingIcon { glyph: Lucide.Plus; ink: Theme.selko.link }
                        onClicked: addSheet.open()
                    }
                }

                SectionTitle { text: "Ящики с телефона" }
                Card {
                    CardRow {
                        objectName: "phoneRow"
                        text: "Добавить ящики с телефона"
                        subtitle: "По QR-коду, без паролей. Выйти можно с телефона: Настройки → «Где открыта почта»"
                        leading: LeadingIcon { glyph: Lucide.Smartphone }
                        onClicked: vm.openPhone()
                    }
                }

                SectionTitle { text: "Уведомления" }
                Card {
                    objectName: "notificationsCard"
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 12
                        Icon {
                            Layout.alignment: Qt.AlignTop
                            glyph: vm.notificationsShown ? Lucide.Bell : Lucide.TriangleAlert
                            size: 20
                            color: vm.notificationsShown ? Theme.selko.success : Theme.colors.error
                        }
                        SelkoText {
                            objectName: "notificationStatus"
                            Layout.fillWidth: true
                            text: vm.notificationStatus
                            textStyle: Theme.text.bodyMedium
                            wrapMode: Text.Wrap
                        }
                    }
                    Repeater {
                        model: vm.categories
                        delegate: SwitchRow {
                            required property var modelData
                            objectName: "category-" + modelData.name
                            text: modelData.title
                            subtitle: modelData.subtitle
                            on: modelData.on
                            leading: LeadingIcon {
                                glyph: Categories.icon(modelData.name)
                                ink: Theme.category(modelData.name).accent
                            }
                            onSwitched: (on) => vm.setCategory(modelData.name, on)
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.preferredHeight: 1
                        color: Theme.colors.outlineVariant
                    }
                    SwitchRow {
                        objectName: "previewHidden"
                        text: "Скрывать текст письма"
                        subtitle: "Только от кого письмо — без темы, начала и кодов"
                        on: vm.previewHidden
                        onSwitched: (on) => vm.setPreviewHidden(on)
                    }
                }

                SectionTitle { text: "Сортировка" }
                Card {
                    CardRow {
                        objectName: "rulesCard"
                        text: "Правила сортировки"
                        subtitle: vm.rulesText
                        leading: LeadingIcon { glyph: Lucide.ListFilter }
                        onClicked: vm.openRules()
                    }
                }

                SectionTitle { text: "Чтение" }
                Card {
                    SwitchRow {
                        objectName: "remoteImages"
                        text: "Загружать картинки"
                        subtitle: "Выключите, чтобы отправители не узнавали о прочтении по картинкам-маячкам."
                        on: vm.remoteImages
                        leading: LeadingIcon { glyph: Lucide.Image }
                        onSwitched: (on) => vm.setRemoteImages(on)
                    }
                }

                SectionTitle { text: "ИИ-агенты" }
                Card {
                    CardRow {
                        objectName: "agentCard"
                        text: "Доступ для ИИ-агентов"
                        subtitle: vm.agentText
                        leading: LeadingIcon { glyph: Lucide.Bot }
                        onClicked: vm.openAgent()
                    }
                }

                SectionTitle { text: "Память" }
                Card {
                    CardRow {
                        objectName: "storageCard"
                        text: "Письма на устройстве"
                        subtitle: vm.storageText
                        leading: LeadingIcon { glyph: Lucide.HardDrive }
                        onClicked: vm.openStorage()
                    }
                }

                SectionTitle { text: "Оформление" }
                Card {
                    objectName: "themeCard"
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 8
                        spacing: 8
                        Repeater {
                            model: [
                                { mode: "system", label: "Системная", glyph: Lucide.Monitor },
                                { mode: "light", label: "Светлая", glyph: Lucide.Sun },
                                { mode: "dark", label: "Тёмная", glyph: Lucide.Moon }
                            ]
                            delegate: T.AbstractButton {
                                id: option
                                required property var modelData
                                readonly property bool selected: vm.themeMode === modelData.mode
                                objectName: "theme-" + modelData.mode
                                Layout.fillWidth: true
                                implicitHeight: 76
                                focusPolicy: Qt.StrongFocus
                                hoverEnabled: true
                                checkable: false
                                checked: selected
                                text: modelData.label
                                Keys.onReturnPressed: clicked()
                                Keys.onEnterPressed: clicked()
                                Accessible.role: Accessible.RadioButton
                                Accessible.checked: selected
                                Accessible.name: text
                                onClicked: vm.setThemeMode(modelData.mode)
                                contentItem: Column {
                                    spacing: 6
                                    topPadding: 12
                                    Icon {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        glyph: option.modelData.glyph
                                        size: 22
                                        color: option.selected ? Theme.selko.link : Theme.colors.onSurfaceVariant
                                    }
                                    SelkoText {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: option.text
                                        textStyle: Theme.text.labelLarge
                                        font.weight: option.selected ? Font.Bold : Font.Normal
                                        color: option.selected ? Theme.selko.link : Theme.colors.onSurface
                                    }
                                }
                                background: Rectangle {
                                    radius: 16
                                    color: option.selected ? Theme.colors.primaryContainer
                                                           : (option.hovered ? Theme.colors.surfaceContainerHigh : "transparent")
                                    FocusRing { control: option; controlRadius: 16 }
                                }
                            }
                        }
                    }
                }

                SelkoText {
                    objectName: "versionLine"
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    horizontalAlignment: Text.AlignHCenter
                    text: vm.versionText
                    textFormat: Text.PlainText
                    textStyle: Theme.text.bodySmall
                    color: Theme.selko.textMuted
                }
            }
        }
    }
}
