import QtQuick
import QtQuick.Layouts
import Olvik

// The page of "/welcome", shown while no account exists: the pitch, the way
// to take the mailboxes over from a phone, and the six mail services, each
// leading to the add-account page.
Item {
    id: screen

    property var route
    property var extra
    property string title

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: 24
            y: 32
            width: flick.width - 48
            spacing: 0

            OlvikLogo { Layout.alignment: Qt.AlignLeft }
            Item { Layout.preferredHeight: 20 }
            SelkoText {
                text: "Olvik"
                textStyle: Theme.text.headlineMedium
                Accessible.role: Accessible.Heading
            }
            Item { Layout.preferredHeight: 8 }
            SelkoText {
                Layout.fillWidth: true
                text: "Все ящики в одном месте. Важное — сверху, коды — сразу в уведомлении, рассылки не мешают."
                textStyle: Theme.text.bodyLarge
                color: Theme.selko.textMuted
                wrapMode: Text.Wrap
            }
            Item { Layout.preferredHeight: 24 }

            Repeater {
                model: [
                    { "category": "important", "icon": Lucide.Star, "title": "Сортирует сама",
                      "text": "Письма людей, коды, уведомления сервисов и рассылки — по разным вкладкам. Перенесли письмо — Olvik запомнит." },
                    { "category": "codes", "icon": Lucide.KeyRound, "title": "Коды в одно касание",
                      "text": "Код подтверждения виден прямо в уведомлении и копируется одной кнопкой." },
                    { "category": "notifications", "icon": Lucide.Bell, "title": "Уведомляет только о важном",
                      "text": "Мгновенные уведомления о важном, а рассылки — молча." }
                ]
                delegate: RowLayout {
                    id: feature
                    required property var modelData
                    readonly property var colours: Theme.category(modelData.category)
                    Layout.fillWidth: true
                    Layout.bottomMargin: 16
                    spacing: 14
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        width: 40; height: 40; radius: 12
                        color: feature.colours.container
                        Icon { anchors.centerIn: parent; glyph: feature.modelData.icon; size: 20; color: feature.colours.accent }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        SelkoText { text: feature.modelData.title; textStyle: Theme.text.titleSmall }
                        SelkoText {
                            Layout.fillWidth: true
                            text: feature.modelData.text
                            textStyle: Theme.text.bodyMedium
                            color: Theme.selko.textMuted
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            Item { Layout.preferredHeight: 8 }
            AppCard {
                id: phoneCard
                objectName: "phoneCard"
                Layout.fillWidth: true
                implicitHeight: phoneRow.implicitHeight + 2 * padding
                color: Theme.selko.important.container
                tappable: true
                Accessible.name: "Войти с телефона"
                onTapped: Router.push("/welcome/phone")
                RowLayout {
                    id: phoneRow
                    width: parent.width
                    spacing: 14
                    Icon { glyph: Lucide.Smartphone; size: 24; color: Theme.selko.important.accent }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        SelkoText { text: "Войти с телефона"; textStyle: Theme.text.titleSmall; color: Theme.selko.important.onContainer }
                        SelkoText {
                            Layout.fillWidth: true
                            text: "Ящики из Olvik на телефоне — по QR-коду, без паролей"
                            textStyle: Theme.text.bodyMedium
                            color: Theme.selko.important.onContainer
                            wrapMode: Text.Wrap
                        }
                    }
                    Icon { glyph: Lucide.ChevronRight; size: 20; color: Theme.selko.important.onContainer }
                }
            }

            Item { Layout.preferredHeight: 28 }
            SelkoText {
                text: "Или подключите ящик здесь"
                textStyle: Theme.text.titleMedium
                Accessible.role: Accessible.Heading
            }
            Item { Layout.preferredHeight: 12 }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                rowSpacing: 12
                columnSpacing: 12
                Repeater {
                    model: Providers.ids
                    delegate: AppCard {
                        id: providerCard
                        required property string modelData
                        objectName: "providerCard-" + modelData
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: 72
                        padding: 16
                        tappable: true
                        Accessible.name: Providers.displayName(modelData)
                        onTapped: Router.push(AppRoutesForQml.addAccount(modelData))
                        RowLayout {
                            width: parent.width
                            height: parent.height
                            spacing: 12
                            ProviderMark { provider: providerCard.modelData; size: 36 }
                            SelkoText {
                                Layout.fillWidth: true
                                text: Providers.displayName(providerCard.modelData)
                                textStyle: Theme.text.titleSmall
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                lineHeightMode: Text.ProportionalHeight
                                lineHeight: 1.1
                            }
                        }
                    }
                }
            }
        }
    }
}
