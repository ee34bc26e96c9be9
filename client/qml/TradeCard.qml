import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// One trade: its screenshot, if any, over the position and the time.
Item {
    id: card

    required property int index
    required property bool hasScreenshot
    required property string screenshotUrl
    required property string positionText
    required property string timestampText

    // The screenshot was tapped: the page opens the viewer.
    signal screenshotTapped(string url)

    implicitHeight: cardPane.implicitHeight + 16

    Pane {
        id: cardPane
        objectName: "tradeCard" + card.index
        x: 8
        y: 8
        width: card.width - 16
        padding: 0
        Material.elevation: 1
        Material.background: "white"

        Column {
            width: parent.width

            Item {
                id: shot
                visible: card.hasScreenshot
                width: screenshot.status === Image.Error ? errorIcon.width
                       : Math.min(screenshot.implicitWidth, cardPane.width)
                height: screenshot.status === Image.Error ? errorIcon.height
                        : screenshot.implicitWidth > 0
                          ? width * screenshot.implicitHeight / screenshot.implicitWidth : 0

                Image {
                    id: screenshot
                    objectName: "screenshot"
                    anchors.fill: parent
                    source: card.hasScreenshot ? card.screenshotUrl : ""
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: true
                    visible: status === Image.Ready
                }
                MaterialIcon {
                    id: errorIcon
                    objectName: "screenshotError"
                    visible: screenshot.status === Image.Error
                    name: "error"
                    size: 24
                    width: 40
                    height: 40
                }
                TapHandler {
                    onTapped: card.screenshotTapped(card.screenshotUrl)
                }
            }

            Column {
                padding: 8
                spacing: 4
                width: parent.width
                Label {
                    objectName: "positionText"
                    width: parent.width - 16
                    text: card.positionText
                    font.bold: true
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                    Accessible.name: text
                }
                Label {
                    objectName: "timestampText"
                    width: parent.width - 16
                    text: card.timestampText
                    color: "grey"
                    wrapMode: Text.Wrap
                    Accessible.name: text
                }
            }
        }
    }
}
