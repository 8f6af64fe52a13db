import QtQuick
import Olvik

// Controls in Tab order for the keyboard test; each records its activations.
Rectangle {
    width: 600
    height: 500
    color: Theme.colors.surface

    property int buttonClicks: 0
    property int rowClicks: 0
    property int cardTaps: 0
    property int segment: 0

    Column {
        x: 20; y: 20
        spacing: 12
        FilledButton { objectName: "button"; text: "Войти"; onClicked: buttonClicks++ }
        SelkoSwitch { objectName: "switch" }
        SelkoChip { objectName: "chip"; text: "Все ящики" }
        SegmentedButton { objectName: "segments"; options: ["Системная", "Светлая"]; onActivated: index => segment = index }
        ListRow { objectName: "row"; width: 300; text: "Хранилище"; onClicked: rowClicks++ }
        AppCard { objectName: "card"; width: 300; height: 60; tappable: true; onTapped: cardTaps++ }
    }
}
