import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// A round button at an edge of a picture, for stepping to the one beside it.
// It shows while the pointer is over the picture or while it has the keyboard
// focus, and stays in the focus chain meanwhile, so Tab reaches it.
RoundButton {
    id: button

    required property string iconName
    required property string tooltip
    // The pointer is over the picture.
    property bool revealed: false

    // Dark, as the picture's surroundings are.
    Material.theme: Material.Dark
    width: Theme.iconTouchSize + 2 * Theme.spacingSmall
    height: width
    focusPolicy: Qt.StrongFocus
    opacity: revealed || activeFocus ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 120 } }

    contentItem: MaterialIcon {
        name: button.iconName
        size: Theme.iconSize
        color: button.enabled ? button.Material.foreground : button.Material.hintTextColor
    }

    Rectangle {
        objectName: "edgeButtonFocusRing"
        anchors.fill: parent
        radius: width / 2
        visible: button.visualFocus
        color: Theme.transparent
        border.width: Theme.focusFrameWidth
        border.color: button.Material.foreground
    }

    ToolTip.visible: (hovered || visualFocus) && tooltip.length > 0
    // qmllint disable type
    // Qt.styleHints is typed as a plain QObject in the tooling's type information.
    ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
    // qmllint enable type
    ToolTip.text: tooltip

    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) button.clicked() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) button.clicked() }

    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: clicked()
}
