import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// A contained button: Material's own, on a raised background drawn from plain
// rectangles (see RaisedBackground) instead of layers.
Button {
    id: control

    // Return and Enter press a focused button, as Space does.
    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) control.clicked() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) control.clicked() }

    // White text on it in both themes: the dark theme's light accent is for text and lines.
    Material.accent: highlighted ? Theme.accentFill : Theme.accent

    background: RaisedBackground {
        implicitWidth: Theme.buttonMinimumWidth
        implicitHeight: control.Material.buttonHeight
        // Pressed, it rises towards the finger; disabled, it lies flat.
        shadowDepth: !control.enabled ? 0 : control.down ? Theme.shadowDepthPressed : Theme.shadowDepthResting
        color: !control.enabled ? control.Material.buttonDisabledColor
               : control.highlighted ? control.Material.highlightedButtonColor
               : control.Material.buttonColor

        Ripple {
            clipRadius: Theme.cornerRadius
            width: parent.width
            height: parent.height
            pressed: control.pressed
            anchor: control
            active: control.enabled && (control.down || control.visualFocus || control.hovered)
            color: control.Material.rippleColor
        }

        // A focused button's ripple is only a shade darker: the ring is what shows it.
        FocusRing {
            visible: control.visualFocus
            outset: Theme.focusRingOutset
        }
    }
}
