import QtQuick
import Varn

// The ring that shows where the keyboard's focus is. It fills its parent, or
// lies around it by outset, so that it shows on a coloured button as well as
// on the page; in the accent colour, which reads on every surface of the theme.
Rectangle {
    objectName: "focusRing"
    // How far the ring lies outside its parent's edges; 0 draws it just inside.
    property real outset: 0

    anchors.fill: parent
    anchors.margins: -outset
    radius: Theme.cornerRadius + outset
    color: Theme.transparent
    border.width: Theme.focusFrameWidth
    // The theme's accent, not the part's: a filled button takes a deeper one
    // under its white text, which would not show around it on the dark page.
    border.color: Theme.accent
    z: 1
}
