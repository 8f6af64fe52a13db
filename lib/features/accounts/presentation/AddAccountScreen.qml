import QtQuick
import QtQuick.Layouts
import Olvik

// The page of "/add": connects a mailbox of the route's service, or signs the
// route's account in again. All state and steps live in the view-model.
Item {
    id: screen

    property var route: ({})
    property var extra
    property string title

    AddAccountViewModel {
        id: vm
        objectName: "addAccount"
        provider: screen.route.provider || "custom"
        accountId: screen.route.account || ""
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
                text: vm.displayName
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
                spacing: 16

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    ProviderMark { provider: vm.provider; size: 48 }
                    SelkoText {
                        Layout.fillWidth: true
                        text: vm.headline
                        textStyle: Theme.text.headlineSmall
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.Heading
                    }
                }

                ColumnLayout {
                    visible: vm.oauthAvailable
                    Layout.fillWidth: true
                    spacing: 8
                    FilledButton {
                        objectName: "oauthButton"
                        Layout.fillWidth: true
                        text: vm.oauthButtonLabel
                        enabled: !vm.busy
                        onClicked: vm.signIn()
                    }
                    SelkoText {
                        visible: vm.oauthCaptionVisible
                        Layout.fillWidth: true
                        text: vm.oauthCaption
                        textStyle: Theme.text.bodySmall
                        color: Theme.selko.textMuted
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    LinkButton {
                        visible: vm.oauthCaptionVisible
                        Layout.alignment: Qt.AlignHCenter
                        text: "Войти с паролем приложения"
                        enabled: !vm.busy
                        onClicked: vm.choosePasswordRoute()
                    }
                }

                SelkoText {
                    objectName: "googleMissing"
                    visible: vm.googleMissingText !== ""
                    Layout.fillWidth: true
                    text: vm.googleMissingText
                    textStyle: Theme.text.bodyMedium
                    wrapMode: Text.Wrap
                }

                ColumnLayout {
                    visible: vm.passwordBlockVisible
                    Layout.fillWidth: true
                    spacing: 12

                    AccountHintCard {
                        visible: vm.hintKind !== ""
                        Layout.fillWidth: true
                        title: vm.hintTitle
                        text: vm.hintText
                        steps: vm.hintSteps
                        button: vm.hintButton
                        onOpened: vm.openHintPage()
                    }

                    AccountFormField {
                        id: emailField
                        objectName: "emailField"
                        Layout.fillWidth: true
                        label: "Адрес"
                        placeholderText: vm.emailHint
                        errorText: vm.emailError
                        text: vm.email
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        onTextEdited: vm.email = text
                        onAccepted: passwordField.forceActiveFocus()
                    }

                    AccountFormField {
                        id: passwordField
                        objectName: "passwordField"
                        Layout.fillWidth: true
                        label: vm.passwordLabel
                        errorText: vm.passwordError
                        text: vm.password
                        echoMode: vm.passwordHidden ? TextInput.Password : TextInput.Normal
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        rightPadding: 52
                        onTextEdited: vm.password = text
                        onAccepted: vm.submit()
                        IconButton {
                            anchors.right: parent.right
                            anchors.rightMargin: 4
                            y: (passwordField.fieldHeight - height) / 2
                            glyph: vm.passwordHidden ? Lucide.Eye : Lucide.EyeOff
                            tooltip: vm.passwordHidden ? "Показать" : "Скрыть"
                            onClicked: vm.passwordHidden = !vm.passwordHidden
                        }
                    }

                    ManualServersBlock {
                        visible: vm.manualShown
                        Layout.fillWidth: true
                        model: vm
                    }

                    FilledButton {
                        objectName: "connectButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        text: vm.busy ? "" : "Подключить"
                        enabled: !vm.busy
                        Accessible.name: "Подключить"
                        onClicked: vm.submit()
                        Spinner {
                            anchors.centerIn: parent
                            visible: vm.busy
                            size: 20
                            lineWidth: 2
                        }
                    }

                    LinkButton {
                        visible: vm.manualButtonVisible
                        Layout.alignment: Qt.AlignHCenter
                        text: "Настроить серверы вручную"
                        enabled: !vm.busy
                        onClicked: vm.showManual()
                    }
                }

                SelkoText {
                    visible: vm.busy && vm.statusText !== ""
                    Layout.fillWidth: true
                    text: vm.statusText
                    textStyle: Theme.text.bodySmall
                    color: Theme.selko.textMuted
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }

                AccountErrorCard {
                    objectName: "errorCard"
                    visible: vm.errorText !== ""
                    Layout.fillWidth: true
                    text: vm.errorText
                    pageAvailable: vm.errorPageAvailable
                    onOpened: vm.openErrorPage()
                }
            }
        }
    }
}
