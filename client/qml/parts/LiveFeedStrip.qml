import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Under the app bar for as long as the screen has no open live connection:
// the list may be out of date, and the user can try at once.
Rectangle {
    id: strip
    objectName: "liveFeedStrip"

    required property LiveFeed feed

    // A stopped feed (logging out, the session over) misses nothing.
    visible: strip.feed !== null && !strip.feed.open && !strip.feed.stopped
    implicitHeight: row.implicitHeight + Theme.spacingSmall
    color: Theme.warningBackground

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingLarge
        anchors.rightMargin: Theme.spacingSmall
        spacing: Theme.spacingMedium

        MaterialIcon {
            name: "cloud_off"
            color: Theme.warningText
        }
        Label {
            objectName: "liveFeedStripText"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Brak połączenia na żywo"
            color: Theme.warningText
            elide: Text.ElideRight
            Accessible.name: text
        }
        TextButton {
            objectName: "connectNowButton"
            text: "Połącz teraz"
            highlighted: true
            onClicked: strip.feed.connectNow()
        }
    }
}
