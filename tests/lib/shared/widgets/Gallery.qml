import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Olvik

// Every shared view and control of the design system on one page, for review
// grabs in the light and the dark theme.
Rectangle {
    width: 1180
    height: 900
    color: Theme.colors.surface

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        ColumnLayout {
            Layout.preferredWidth: 620
            Layout.maximumWidth: 620
            Layout.alignment: Qt.AlignTop
            spacing: 16

            RowLayout {
                spacing: 16
                OlvikLogo {}
                SenderAvatar { name: "Иван Петров"; address: "ivan@example.ru"; size: 44 }
                SenderAvatar { name: "jane"; address: "jane@example.com"; size: 44 }
                SenderAvatar { name: ""; address: "noreply@bank.ru"; size: 44 }
                SenderAvatar { name: "🇷🇺 Россия"; address: "ru@example.ru"; size: 44 }
                SenderAvatar { name: "!!!"; address: "x@y.z"; size: 32 }
            }
            RowLayout {
                spacing: 12
                Repeater {
                    model: Providers.ids
                    delegate: ProviderMark { required property string modelData; provider: modelData; size: 48 }
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: Categories.all
                    delegate: CategoryBadge { required property string modelData; category: modelData }
                }
            }
            AppCard {
                Layout.fillWidth: true
                implicitHeight: 92
                tappable: true
                ColumnLayout {
                    width: parent.width
                    SelkoText { text: "AppCard"; textStyle: Theme.text.titleMedium }
                    SelkoText { text: "Карточка с тенью и скруглением 20"; color: Theme.selko.textMuted }
                }
            }
            RowLayout {
                spacing: 12
                FilledButton { text: "Войти снова" }
                TonalButton { text: "Подключить" }
                LinkButton { text: "Отмена" }
                IconButton { glyph: Lucide.Ellipsis; tooltip: "Ещё" }
            }
            InputField { Layout.fillWidth: true; placeholderText: "Имя в письмах" }
            SheetHandle { Layout.alignment: Qt.AlignHCenter }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Repeater {
                    model: [0, 60, 100, -100]
                    delegate: SwipeActionRow {
                        id: swipeRow
                        required property int modelData
                        Layout.fillWidth: true
                        start: SwipeAction { icon: Lucide.MailOpen; label: "Прочитано"; color: Theme.selko.brand }
                        end: SwipeAction { icon: Lucide.Archive; label: "В архив"; color: Theme.selko.positive; dismisses: true }
                        Rectangle {
                            width: parent.width
                            height: 64
                            color: Theme.colors.surface
                            SelkoText {
                                anchors.verticalCenter: parent.verticalCenter
                                x: 16
                                text: "Строка письма, сдвиг " + swipeRow.modelData
                                textStyle: Theme.text.titleSmall
                            }
                        }
                        Component.onCompleted: {
                            gesture.dragStarted()
                            gesture.dragUpdated(modelData)
                        }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 16

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 300
                color: "transparent"
                border.color: Theme.colors.outlineVariant
                EmptyView {
                    anchors.fill: parent
                    icon: Lucide.Inbox
                    title: "Писем нет"
                    text: "Здесь появятся письма этой категории"
                    action: Component { TonalButton { text: "Обновить" } }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 200
                color: Theme.colors.surfaceContainerHigh
                ReadableWidth {
                    anchors.fill: parent
                    anchors.margins: 8
                    maxWidth: 300
                    Rectangle { anchors.fill: parent; color: Theme.colors.primaryContainer
                        SelkoText { anchors.centerIn: parent; text: "ReadableWidth (300)" } }
                }
            }
            ListView {
                Layout.fillWidth: true
                Layout.preferredHeight: 150
                clip: true
                model: 30
                delegate: SelkoText { required property int index; text: "Строка " + index; height: 24 }
                T.ScrollBar.vertical: AppScrollbar {}
            }
            Item { Layout.fillHeight: true }
            BottomBarFrame {
                Layout.fillWidth: true
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: 64
                    spacing: 48
                    Icon { glyph: Lucide.Inbox; color: Theme.selko.link; anchors.verticalCenter: parent.verticalCenter }
                    Icon { glyph: Lucide.Folder; color: Theme.selko.textMuted; anchors.verticalCenter: parent.verticalCenter }
                    Icon { glyph: Lucide.Settings; color: Theme.selko.textMuted; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }
}
