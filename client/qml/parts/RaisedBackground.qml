import QtQuick
import Varn

// A raised surface drawn from two plain rectangles: a shadow just below, and the
// surface over it. Material's elevation renders a control into two layer images
// as large as the control plus its shadow's reach, kept while the control lives;
// a window of raised parts pays for them in memory, and where Qt Quick falls
// back to its software renderer those layers show nothing at all.
Item {
    id: surface

    property color color
    property real radius: Theme.cornerRadius
    // How far the shadow shows below the surface: more for what floats higher.
    property real shadowDepth: Theme.shadowDepthResting

    Rectangle {
        y: surface.shadowDepth
        width: surface.width
        height: surface.height
        radius: surface.radius
        color: Theme.shadow
    }
    Rectangle {
        anchors.fill: parent
        radius: surface.radius
        color: surface.color
    }
}
