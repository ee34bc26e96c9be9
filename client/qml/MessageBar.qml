import QtQuick
import QtQuick.Controls

// A message bar at the bottom of the window, for a few seconds.
Rectangle {
    id: messageBar
    objectName: "messageBar"

    property alias text: messageText.text

    function show(message) {
        text = message
        visible = true
        hideTimer.restart()
    }

    visible: false
    parent: Overlay.overlay
    z: 1000
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    height: 48
    color: "#323232"

    Label {
        id: messageText
        objectName: "messageBarText"
        anchors.fill: parent
        leftPadding: 16
        verticalAlignment: Text.AlignVCenter
        color: "white"
        Accessible.name: text
    }
    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: messageBar.visible = false
    }
}
