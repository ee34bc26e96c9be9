import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// A flat round button showing one Material icon, with a tooltip that is also
// its accessible name.
ToolButton {
    id: button

    property string iconName
    property string tooltip
    property color iconColor: Material.foreground
    property real iconSize: Theme.iconSize

    contentItem: MaterialIcon {
        name: button.iconName
        size: button.iconSize
        color: button.enabled ? button.iconColor : Material.hintTextColor
    }

    // Material only tints the ripple on focus, which hardly shows on the blue bar:
    // a ring in the icon's own colour shows on any surface the icon is legible on.
    Rectangle {
        objectName: "iconButtonFocusRing"
        anchors.centerIn: parent
        width: Math.min(button.width, button.height) - 2 * Theme.focusFrameWidth
        height: width
        radius: width / 2
        visible: button.visualFocus
        color: Theme.transparent
        border.width: Theme.focusFrameWidth
        border.color: button.iconColor
    }

    ToolTip.visible: hovered && tooltip.length > 0
    // qmllint disable type
    // Qt.styleHints is typed as a plain QObject in the tooling's type information.
    ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
    // qmllint enable type
    ToolTip.text: tooltip

    // Return and Enter press a focused button, as Space does.
    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) button.clicked() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) button.clicked() }

    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: clicked()
}
