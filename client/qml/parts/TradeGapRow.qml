import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Between the newest trades and the ones read before an outage: more trades
// came meanwhile than a reload brings in. "Wczytaj" loads them a page a press,
// until they meet the cards below.
Rectangle {
    id: gap
    objectName: "tradeGapRow"

    // The card it stands over is kept aside by the list: not on screen.
    property bool pooled: false
    signal loadRequested

    implicitHeight: row.implicitHeight + Theme.spacingSmall
    radius: Theme.cornerRadius
    color: Theme.warningBackground

    Accessible.role: Accessible.Button
    Accessible.name: gapText.text
    Accessible.description: loadButton.text
    Accessible.onPressAction: gap.loadRequested()
    Accessible.ignored: gap.pooled || !gap.visible

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingLarge
        anchors.rightMargin: Theme.spacingSmall
        spacing: Theme.spacingMedium

        MaterialIcon {
            name: "more_horiz"
            color: Theme.warningText
        }
        Label {
            id: gapText
            objectName: "tradeGapText"
            Layout.fillWidth: true
            text: "Nie wczytano części transakcji (ponad 50)"
            textFormat: Text.PlainText
            color: Theme.warningText
            elide: Text.ElideRight
            ToolTip.visible: gapText.truncated && gapHover.hovered
            ToolTip.text: gapText.text // qml-text: the fixed text above
            Accessible.name: text
            Accessible.ignored: gap.pooled || !gap.visible

            HoverHandler {
                id: gapHover
            }
        }
        TextButton {
            id: loadButton
            objectName: "tradeGapLoadButton"
            text: "Wczytaj"
            highlighted: true
            // No stop of Tab of its own, as the card's other buttons: the list keeps
            // Tab for its cards; a screen reader presses it through the row.
            focusPolicy: Qt.NoFocus
            onClicked: gap.loadRequested()
            Accessible.ignored: gap.pooled || !gap.visible
        }
    }
}
