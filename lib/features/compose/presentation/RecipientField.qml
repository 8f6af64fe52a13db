import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Olvik

// One recipient field of the compose screen: the label, the chips of its
// RecipientFieldModel and the input wrapped over as many lines as needed, an
// optional trailing control, and under them the contact suggestions. Typed
// text turns into a chip on ",", ";" or a blank, on Enter and when the input
// loses the focus.
Item {
    id: field

    required property var model
    property string label: ""
    property bool takeFocus: false
    property Component trailing: null
    readonly property alias input: input

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width

        RowLayout {
            width: parent.width
            spacing: 0

            // A click anywhere on the row that no control takes (the label,
            // the gaps between chips) puts the caret in the input.
            TapHandler {
                objectName: "recipientRowTap"
                onTapped: input.forceActiveFocus(Qt.MouseFocusReason)
            }

            SelkoText {
                Layout.preferredWidth: 64
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 14
                text: field.label
                textStyle: Theme.text.bodyLarge
                color: Theme.selko.textMuted
            }

            Flow {
                id: flow
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                spacing: 6

                Repeater {
                    model: field.model
                    delegate: Rectangle {
                        id: chip
                        required property int index
                        required property string email
                        required property string name
                        required property string label
                        required property bool valid
                        objectName: "recipientChip"
                        height: 32
                        width: Math.min(flow.width, chipRow.implicitWidth + 8)
                        radius: height / 2
                        color: valid ? Theme.colors.surfaceContainerHigh : Theme.colors.errorContainer
                        Accessible.role: Accessible.StaticText
                        Accessible.name: email
                        RowLayout {
                            id: chipRow
                            anchors.fill: parent
                            anchors.leftMargin: 5
                            spacing: 6
                            SenderAvatar { size: 22; name: chip.name; address: chip.email }
                            SelkoText {
                                Layout.fillWidth: true
                                text: chip.label
                                textStyle: Theme.text.labelLarge
                                color: chip.valid ? Theme.colors.onSurface : Theme.colors.onErrorContainer
                                elide: Text.ElideRight
                            }
                            IconButton {
                                implicitWidth: 28
                                implicitHeight: 28
                                glyph: Lucide.X
                                iconSize: 16
                                tooltip: "Убрать " + chip.email
                                onClicked: field.model.removeAddress(chip.email)
                            }
                        }
                    }
                }

                T.TextField {
                    id: input
                    objectName: "recipientInput"
                    width: Math.max(120, Math.min(flow.width, contentWidth + leftPadding + rightPadding + 8))
                    height: 32
                    leftPadding: 4
                    rightPadding: 4
                    verticalAlignment: TextInput.AlignVCenter
                    font: Theme.text.bodyLarge.font
                    color: Theme.colors.onSurface
                    selectionColor: Theme.colors.primaryContainer
                    selectedTextColor: Theme.colors.onPrimaryContainer
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    EnterKey.type: Qt.EnterKeyNext
                    Accessible.name: field.label
                    text: field.model.text
                    onTextEdited: field.model.text = text
                    onAccepted: field.model.commitPending()
                    onActiveFocusChanged: if (!activeFocus) field.model.commitPending()
                    Component.onCompleted: if (field.takeFocus) forceActiveFocus()
                }
            }

            Loader {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 4
                sourceComponent: field.trailing
                active: field.trailing !== null
            }
        }

        Repeater {
            model: field.model.suggestions
            delegate: T.ItemDelegate {
                id: suggestion
                required property int index
                required property var modelData
                objectName: "recipientSuggestion"
                width: column.width
                implicitHeight: 56
                leftPadding: 64
                hoverEnabled: true
                // The input keeps the focus, so it does not commit half-typed text first.
                focusPolicy: Qt.NoFocus
                onClicked: field.model.pickSuggestion(index)
                background: Rectangle {
                    radius: 14
                    color: Theme.colors.onSurface
                    opacity: suggestion.down ? 0.06 : (suggestion.hovered ? 0.04 : 0)
                }
                contentItem: RowLayout {
                    spacing: 12
                    SenderAvatar { size: 32; name: suggestion.modelData.name; address: suggestion.modelData.email }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        SelkoText {
                            Layout.fillWidth: true
                            text: suggestion.modelData.label
                            textStyle: Theme.text.bodyLarge
                            elide: Text.ElideRight
                        }
                        SelkoText {
                            Layout.fillWidth: true
                            text: suggestion.modelData.email
                            textStyle: Theme.text.bodyMedium
                            color: Theme.selko.textMuted
                            elide: Text.ElideRight
                        }
                    }
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
    }
}
