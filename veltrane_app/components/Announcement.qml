import QtQml
import Veltrane.Components

// Has screen readers speak a text once as it appears, and again when it changes while shown,
// without moving the focus (AlertCenter.announce):
//
//   VTErrorText { id: error; Announcement { text: error.message; when: error.visible } }
//
// `when` is whether the text is on screen (an item's `visible` is false while any parent is
// hidden). A text already there when the announcement is made is spoken too.
QtObject {
    property string text
    property bool when: true

    property bool _ready: false

    function _speak() {
        if (_ready && when && text.length > 0)
            AlertCenter.announce(text)
    }

    onTextChanged: _speak()
    onWhenChanged: _speak()
    Component.onCompleted: {
        _ready = true
        _speak()
    }
}
