import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Varn

// The page's name in its AppBar, the same on every page.
Label {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    leftPadding: Theme.spacingLarge
    font.pixelSize: Theme.fontSizeTitle
    font.weight: Font.Medium
    color: Material.toolTextColor
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
    Accessible.name: text
}
