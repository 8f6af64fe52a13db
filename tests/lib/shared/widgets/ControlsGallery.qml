import QtQuick
import QtQuick.Layouts
import Olvik

// The controls of the design system in their states, for review grabs in the
// light and the dark theme; the dialog and the bottom sheet are drawn open.
Rectangle {
    id: page
    width: 1180
    height: 760
    color: Theme.colors.surface

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 32

        ColumnLayout {
            Layout.preferredWidth: 520
            Layout.alignment: Qt.AlignTop
            spacing: 18

            RowLayout {
                spacing: 16
                SelkoSwitch { checked: true }
                SelkoSwitch { checked: false }
                SelkoSwitch { checked: true; enabled: false }
                SelkoSwitch { id: focusedSwitch; checked: false }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                SelkoChip { text: "Все ящики"; checked: true }
                SelkoChip { text: "ivan@mail.ru"; glyph: Lucide.Mail }
                SelkoChip { text: "Непрочитанные" }
            }
            SegmentedButton { options: ["Системная", "Светлая", "Тёмная"]; currentIndex: 1 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                LinearProgress { Layout.fillWidth: true; value: 0.62 }
                LinearProgress { Layout.fillWidth: true; value: 0.15 }
                RowLayout {
                    spacing: 16
                    Spinner {}
                    Spinner { size: 20; lineWidth: 2 }
                    SelkoText { text: "Синхронизация…"; color: Theme.selko.textMuted }
                }
            }
            InputField { Layout.fillWidth: true; label: "Адрес почты" }
            InputField { Layout.fillWidth: true; label: "Имя в письмах"; text: "Иван Петров" }
            InputField { Layout.fillWidth: true; label: "Пароль"; error: true; text: "••••••" }
            RowLayout {
                spacing: 16
                FloatingButton { glyph: Lucide.PenLine; tooltip: "Написать" }
                FloatingButton { glyph: Lucide.PenLine; text: "Написать" }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4
            ListRow { Layout.fillWidth: true; text: "Хранилище"; subtitle: "Занято 120 МБ из 500 МБ"; glyph: Lucide.Server
                      trailing: Component { Icon { glyph: Lucide.ChevronRight; color: Theme.selko.textMuted } } }
            ListRow { Layout.fillWidth: true; text: "Уведомления"; glyph: Lucide.Bell
                      trailing: Component { SelkoSwitch { checked: true } } }
            ListRow { id: focusedRow; Layout.fillWidth: true; text: "Правила сортировки"; glyph: Lucide.Flag }
            ListRow { Layout.fillWidth: true; text: "Версия"; subtitle: "1.0.0"; pressable: false }
        }
    }

    AppDialog {
        id: dialog
        modal: false
        title: "Удалить ящик?"
        text: "Письма этого ящика будут удалены с этого компьютера. На сервере они останутся."
        LinkButton { text: "Отмена" }
        LinkButton { text: "Удалить" }
    }

    BottomSheet {
        id: sheet
        modal: false
        ColumnLayout {
            width: parent.width
            spacing: 8
            SelkoText { text: "Категория письма"; textStyle: Theme.text.titleLarge }
            ListRow { Layout.fillWidth: true; text: "Важное"; glyph: Lucide.Star }
            ListRow { Layout.fillWidth: true; text: "Рассылки"; glyph: Lucide.Newspaper }
        }
    }

    // Popups open once the page is in its window.
    Timer {
        interval: 30
        running: true
        onTriggered: { dialog.open(); sheet.open(); focusedRow.forceActiveFocus(Qt.TabFocusReason) }
    }
}
