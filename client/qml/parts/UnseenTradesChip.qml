import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// Over the trade list while cards were added out of the user's sight; a
// click brings them into view.
RoundButton {
    id: chip

    // How many cards, and the row of the one to show first.
    required property int count
    required property int row

    // The list scrolls to this row.
    signal showRequested(int row)

    visible: chip.count > 0
    text: "Nowe transakcje: " + chip.count // qml-text: a number
    font.capitalization: Font.MixedCase
    radius: height / 2
    leftPadding: Theme.spacingLarge
    rightPadding: Theme.spacingLarge
    highlighted: true
    // White text on it in both themes: the dark theme's light accent is for text and lines.
    Material.accent: Theme.accentFill
    // Raised from plain rectangles, as every raised part (see RaisedBackground).
    background: RaisedBackground {
        implicitWidth: chip.Material.buttonHeight
        implicitHeight: chip.Material.buttonHeight
        radius: chip.radius
        shadowDepth: chip.down ? Theme.shadowDepthPressed : Theme.shadowDepthBar
        color: chip.Material.highlightedButtonColor

        Ripple {
            clipRadius: chip.radius
            width: parent.width
            height: parent.height
            pressed: chip.pressed
            anchor: chip
            active: chip.down || chip.visualFocus || chip.hovered
            color: chip.Material.rippleColor
        }

        FocusRing {
            visible: chip.visualFocus
            outset: Theme.focusRingOutset
            radius: chip.radius + Theme.focusRingOutset
        }
    }
    onClicked: chip.showRequested(chip.row)
    // Return and Enter press a focused button, as Space does.
    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) chip.clicked() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) chip.clicked() }
    Accessible.name: text
    Accessible.onPressAction: clicked()
}
