import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// What a screenshot shows, over its bottom edge: the trade's position and
// time, and in the list of every strategy the strategy's label, on a dark
// translucent band that keeps light text readable over light and dark pictures.
Rectangle {
    id: caption

    required property string positionText
    required property string timestampText
    required property string strategyLabel

    implicitHeight: column.implicitHeight
    Material.theme: Material.Dark
    color: Theme.captionScrim

    Column {
        id: column
        width: parent.width
        padding: Theme.spacingSmall
        leftPadding: Theme.spacingLarge
        rightPadding: Theme.spacingLarge
        spacing: Theme.spacingTiny

        Label {
            objectName: "captionStrategy"
            textFormat: Text.PlainText
            width: parent.width - parent.leftPadding - parent.rightPadding
            visible: caption.strategyLabel.length > 0
            text: caption.strategyLabel
            color: caption.Material.secondaryTextColor
            elide: Text.ElideRight
            Accessible.name: text
        }
        Label {
            objectName: "captionPosition"
            textFormat: Text.PlainText
            width: parent.width - parent.leftPadding - parent.rightPadding
            text: caption.positionText
            font.bold: true
            font.pixelSize: Theme.fontSizeSubtitle
            // A long position keeps the band low: the picture is what matters here.
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            Accessible.name: text
        }
        Label {
            objectName: "captionTime"
            textFormat: Text.PlainText
            width: parent.width - parent.leftPadding - parent.rightPadding
            visible: text.length > 0
            text: caption.timestampText
            color: caption.Material.secondaryTextColor
            elide: Text.ElideRight
            Accessible.name: text
        }
    }
}
