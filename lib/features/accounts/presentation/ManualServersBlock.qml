import QtQuick
import QtQuick.Layouts
import Olvik

// The IMAP and SMTP servers typed by hand, and the login name, bound to the
// add-account view-model (`model`).
ColumnLayout {
    id: block

    property AddAccountViewModel model

    spacing: 12

    Repeater {
        model: [
            { "title": "Входящая почта (IMAP)", "host": "imapHost", "port": "imapPort", "security": "imapSecurity" },
            { "title": "Исходящая почта (SMTP)", "host": "smtpHost", "port": "smtpPort", "security": "smtpSecurity" }
        ]
        delegate: ColumnLayout {
            id: group
            required property var modelData
            Layout.fillWidth: true
            spacing: 8
            SelkoText {
                Layout.topMargin: 4
                text: group.modelData.title
                textStyle: Theme.text.titleSmall
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AccountFormField {
                    objectName: group.modelData.host
                    Layout.fillWidth: true
                    Layout.preferredWidth: 3
                    Layout.alignment: Qt.AlignTop
                    label: "Сервер"
                    text: block.model[group.modelData.host]
                    errorText: block.model[group.modelData.host + "Error"]
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onTextEdited: block.model[group.modelData.host] = text
                }
                AccountFormField {
                    objectName: group.modelData.port
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    label: "Порт"
                    text: block.model[group.modelData.port]
                    errorText: block.model[group.modelData.port + "Error"]
                    inputMethodHints: Qt.ImhDigitsOnly
                    onTextEdited: block.model[group.modelData.port] = text
                }
            }
            SegmentedButton {
                options: ["SSL/TLS", "STARTTLS"]
                currentIndex: block.model[group.modelData.security] === "starttls" ? 1 : 0
                onActivated: index => block.model[group.modelData.security] = index === 1 ? "starttls" : "tls"
            }
        }
    }

    AccountFormField {
        objectName: "username"
        Layout.fillWidth: true
        Layout.topMargin: 4
        label: "Имя для входа"
        helperText: "Обычно это адрес почты целиком"
        text: block.model.username
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        onTextEdited: block.model.username = text
    }
}
