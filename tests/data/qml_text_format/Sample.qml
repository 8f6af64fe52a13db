import QtQuick
import QtQuick.Controls as T

Column {
    // Text { textFormat: Text.RichText } in a comment is no item.
    property string note: "Text { }"

    Text {
        text: "no format, but its child has one"
        Text { textFormat: Text.PlainText }
    }
    Text {
        text: "fine"
        textFormat: Text.PlainText
    }
    T.Label {
        text: "no format"
    }
    SelkoText {
        text: "a component of ours carries its own"
    }
    TextEdit {
        readOnly: true
    }
    Text {
        text: "markup"
        textFormat: Text.StyledText
    }
}
