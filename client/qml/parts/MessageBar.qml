import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// A message bar at the bottom of the window, for a few seconds.
Rectangle {
    id: messageBar
    objectName: "messageBar"

    property alias text: messageText.text
    // False while the screen it belongs to is covered; a message keeps its time meanwhile.
    property bool active: true
    property bool showing: false

    function show(message) {
        text = message
        showing = true
        hideTimer.restart()
    }

    visible: showing && active
    parent: Overlay.overlay
    z: 1000
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    height: Theme.rowHeight
    // The other theme's surface, as Material draws its message bars: dark
    // over the light window, light over the dark one.
    Material.theme: Theme.dark ? Material.Light : Material.Dark
    color: Material.background

    Label {
        id: messageText
        objectName: "messageBarText"
        textFormat: Text.PlainText
        anchors.fill: parent
        leftPadding: Theme.spacingLarge
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.name: text
    }
    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: messageBar.showing = false
    }
}
