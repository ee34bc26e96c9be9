import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tooltip that shows its text as it is. The style's own reads markup in it;
// this one is the style's in every other respect.
ToolTip {
    id: tip

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.Material.foreground
    }
}
