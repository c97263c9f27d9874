import QtQuick
import Veltrane.Components

// A field of the sign-in card bound both ways to a text of the card's state: typing reports
// `edited`, and a text the state changes (a field it clears) shows at once.
VTInput {
    id: field

    property string value
    signal edited(string text)

    onValueChanged: if (text !== value) text = value
    onTextChanged: if (text !== value) edited(text)
    Component.onCompleted: if (text !== value) text = value
}
