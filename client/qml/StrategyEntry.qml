import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Layouts

// The label of a strategy entry, with the owner's share and delete buttons.
RowLayout {
    id: entry

    required property string label
    required property bool own

    signal sharePressed
    signal deletePressed

    spacing: 0

    Label {
        Layout.fillWidth: true
        text: entry.label
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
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
}
