import QtQuick
import QtQuick.Layouts
import Olvik

// "Куда положить письмо?": the five categories with the current one checked;
// picking one teaches the sender's rule through the screen.
BottomSheet {
    id: sheet

    required property MessageViewModel screen

    readonly property var rows: [
        { category: "important", title: "Важное", subtitle: "Письма от людей и ответы в переписке" },
        { category: "codes", title: "Коды", subtitle: "Коды подтверждения, сброс пароля, входы в аккаунт" },
        { category: "notifications", title: "Сервисы", subtitle: "Заказы, доставка, банки, билеты, соцсети" },
        { category: "newsletters", title: "Рассылки", subtitle: "Акции, дайджесты и новостные рассылки" },
        { category: "spam", title: "Спам", subtitle: "То, что отметил спам-фильтр или вы сами" }
    ]

    ColumnLayout {
        width: parent.width
        spacing: 4
        SelkoText {
            Layout.fillWidth: true
            text: "Куда положить письмо?"
            textStyle: Theme.text.titleLarge
        }
        SelkoText {
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            text: "Olvik запомнит " + sheet.screen.senderAddress + " и будет раскладывать его письма так же."
            textStyle: Theme.text.bodyMedium
            color: Theme.selko.textMuted
            wrapMode: Text.Wrap
        }
        Repeater {
            model: sheet.rows
            delegate: ListRow {
                id: row
                required property var modelData
                Layout.fillWidth: true
                glyph: Categories.icon(modelData.category)
                iconInk: Theme.category(modelData.category).accent
                text: modelData.title
                subtitle: modelData.subtitle
                trailing: sheet.screen.category === modelData.category ? checkMark : null
                onClicked: {
                    sheet.close()
                    sheet.screen.chooseCategory(modelData.category)
                }
            }
        }
    }

    Component {
        id: checkMark
        Icon { glyph: Lucide.Check; size: 20; color: Theme.colors.primary }
    }
}
