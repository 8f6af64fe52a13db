import QtQuick
import Olvik

// An empty page that holds the add-account sheet, as the settings screen does.
Rectangle {
    property var route
    color: Theme.colors.surface
    AddAccountSheet { objectName: "addAccountSheet" }
}
