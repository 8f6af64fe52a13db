import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Olvik

// The sheet that adds a further account: one row per mail service; a tap
// closes the sheet and then opens the add-account page of that service.
BottomSheet {
    id: sheet

    property string chosen: ""

    onClosed: {
        if (chosen === "") return
        const provider = chosen
        chosen = ""
        Router.push(AppRoutesForQml.addAccount(provider))
    }

    ColumnLayout {
        width: parent.width
        spacing: 0
        SelkoText {
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            text: "Добавить ящик"
            textStyle: Theme.text.titleLarge
            Accessible.role: Accessible.Heading
        }
        Repeater {
            model: Providers.ids
            delegate: T.ItemDelegate {
                id: row
                required property string modelData
                objectName: "addAccountRow-" + modelData
                Layout.fillWidth: true
                implicitHeight: 60
                text: Providers.displayName(modelData)
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: {
                    sheet.chosen = modelData
                    sheet.close()
                }
                contentItem: RowLayout {
                    spacing: 16
                    ProviderMark { provider: row.modelData; size: 36 }
                    SelkoText {
                        Layout.fillWidth: true
                        text: row.text
                        textStyle: Theme.text.bodyLarge
                        elide: Text.ElideRight
                    }
                }
                background: Rectangle {
                    radius: 14
                    color: Theme.colors.onSurface
                    opacity: row.down ? 0.06 : (row.hovered ? 0.04 : 0)
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
    }
}
