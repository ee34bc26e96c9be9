import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// A flat text button, as dialogs and bars carry them. Return and Enter press
// it when it has the focus, as Space does.
Button {
    id: control

    flat: true
    font.capitalization: Font.MixedCase

    // Around the button's own background, not its touch margins.
    FocusRing {
        anchors.fill: control.background
        visible: control.visualFocus
    }

    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) control.clicked() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) control.clicked() }
    Accessible.name: text
    Accessible.onPressAction: clicked()
}
