import QtQuick
import Olvik

// Every state of a message tile, and the list's footer, for review grabs.
Rectangle {
    color: Theme.colors.surface

    Column {
        width: parent.width

        SelkoText {
            x: 16
            height: 32
            text: "Сегодня"
            textStyle: Theme.text.labelMedium
            color: Theme.selko.textMuted
        }
        MessageTile {
            width: parent.width
            title: "Анна Петрова"; subject: "Встреча в четверг"; dateText: "14:05"; unread: true
            preview: "Давай перенесём на пять — у меня до четырёх созвон с подрядчиками, а потом свободна."
            avatarName: "Анна Петрова"; avatarAddress: "anna@example.org"; threadSize: 3; expanded: false
            hasAttachments: true; flagged: true; showCategory: true; category: "important"
        }
        MessageTile {
            width: parent.width
            title: "Госуслуги"; subject: "Код подтверждения входа"; dateText: "13:40"
            preview: "Никому не сообщайте этот код."
            avatarName: "Госуслуги"; avatarAddress: "no-reply@gosuslugi.example"; code: "482913"
            showCategory: true; category: "codes"; accountLabel: "me@work.example"
        }
        MessageTile {
            width: parent.width
            title: "Кому: Борис, Вера"; subject: "(без темы)"; dateText: "12:15"; outgoing: true
            preview: "Отправляю отчёт за март."
            avatarName: "Борис"; avatarAddress: "boris@example.org"; threadSize: 4; expanded: true
            open: true
        }
        MessageTile {
            width: parent.width
            title: "Рассылка «Неделя»"; subject: "Лучшее за неделю"; dateText: "вчера"
            preview: ""; avatarAddress: "news@weekly.example"; selected: true
            showCategory: true; category: "newsletters"
        }
        MessageTile {
            width: parent.width
            title: "Сервис доставки"; subject: "Заказ в пути"; dateText: "вчера"; unread: true
            preview: "Курьер приедет с 10 до 14."; avatarAddress: "info@delivery.example"; selected: false
            showCategory: true; category: "notifications"
        }
        LoadMoreFooter { width: parent.width; loading: true }
        LoadMoreFooter { width: parent.width; hasMore: true }
        LoadMoreFooter { width: parent.width }
    }
}
