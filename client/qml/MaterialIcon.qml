import QtQuick
import QtQuick.Controls.Material

// One glyph of the embedded Material Icons font, by name. The font is
// registered once for the whole application when the window is loaded.
Text {
    id: icon

    property string name
    property real size: 24

    readonly property var codepoints: ({
        "account_circle": "\ue853",
        "arrow_back": "\ue5c4",
        "broken_image": "\ue3ad",
        "cloud_off": "\ue2c1",
        "delete": "\ue872",
        "error": "\ue000",
        "error_outline": "\ue001",
        "logout": "\ue9ba",
        "menu": "\ue5d2",
        "person": "\ue7fd",
        "share": "\ue80d"
    })

    text: codepoints[name] || ""
    color: Material.foreground
    font.family: "Material Icons"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    // The glyph is decoration; the control that holds it carries the name.
    Accessible.ignored: true
}
