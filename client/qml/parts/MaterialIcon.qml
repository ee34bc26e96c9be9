import QtQuick
import QtQuick.Controls.Material
import Varn
import "MaterialIcons.js" as MaterialIcons

// One glyph of the embedded Material Icons font, by name. The font is
// registered once for the whole application when the window is loaded.
Text {
    id: icon
    textFormat: Text.PlainText

    property string name
    property real size: Theme.iconSize

    text: MaterialIcons.codepoints[name] || ""
    color: Material.foreground
    font.family: "Material Icons"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    // The glyph is decoration; the control that holds it carries the name.
    Accessible.ignored: true
}
