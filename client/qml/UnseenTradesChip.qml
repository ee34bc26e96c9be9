import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// Over the trade list while cards were added below what the user sees; a
// click brings the first of them into view.
RoundButton {
    id: chip
    objectName: "unseenTradesChip"

    required property UnseenTrades unseen

    // The list scrolls to this row, the first card not yet seen.
    signal showRequested(int row)

    visible: chip.unseen.count > 0
    text: "Nowe transakcje: " + chip.unseen.count
    font.capitalization: Font.MixedCase
    radius: height / 2
    leftPadding: Theme.spacingLarge
    rightPadding: Theme.spacingLarge
    highlighted: true
    Material.elevation: 4
    onClicked: chip.showRequested(chip.unseen.firstUnseen)
    // Return and Enter press a focused button, as Space does.
    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) chip.clicked() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) chip.clicked() }
    Accessible.name: text
    Accessible.onPressAction: clicked()
}
