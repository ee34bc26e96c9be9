import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Layouts

// The label of a strategy entry, its bell that mutes its alerts, and the
// owner's share and delete buttons.
RowLayout {
    id: entry

    required property string label
    required property bool own
    required property bool muted

    signal mutePressed
    signal sharePressed
    signal deletePressed

    spacing: 0

    Label {
        objectName: "entryLabel"
        Layout.fillWidth: true
        text: entry.label
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        // A cut label shows in full over the entry.
        ToolTip.visible: labelHover.hovered && truncated
        ToolTip.text: entry.label
        Accessible.name: entry.label

        HoverHandler {
            id: labelHover
        }
    }
    IconButton {
        objectName: "shareButton"
        visible: entry.own
        iconName: "share"
        tooltip: "Udostępnij"
        onClicked: entry.sharePressed()
    }
    IconButton {
        objectName: "deleteButton"
        visible: entry.own
        iconName: "delete"
        tooltip: "Usuń"
        onClicked: entry.deletePressed()
    }
    // Last, where every entry has one: the bells stand in one column.
    IconButton {
        objectName: "muteButton"
        iconName: entry.muted ? "notifications_off" : "notifications"
        tooltip: entry.muted ? "Włącz powiadomienia" : "Wycisz powiadomienia"
        onClicked: entry.mutePressed()
    }
}
