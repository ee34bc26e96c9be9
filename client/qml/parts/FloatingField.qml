import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// A single-line text field whose label sits inside it while it is empty and
// unfocused, and floats above it otherwise.
FocusScope {
    id: root

    property string label
    property alias text: field.text
    property alias echoMode: field.echoMode
    property alias passwordCharacter: field.passwordCharacter
    readonly property alias field: field

    signal textEdited
    // Return or Enter in the field.
    signal accepted

    implicitWidth: Theme.fieldWidth
    implicitHeight: labelSpace + field.implicitHeight

    readonly property real labelSpace: Theme.fieldLabelSpace
    readonly property bool floating: field.activeFocus || field.text.length > 0

    TextField {
        id: field
        objectName: root.objectName.length > 0 ? root.objectName + "Input" : ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
        selectByMouse: true
        onTextEdited: root.textEdited()
        onAccepted: root.accepted()

        Accessible.name: root.label
        // What a screen reader reads of a masked field is its placeholder, not
        // its name; the label above is what shows, so the placeholder does not.
        placeholderText: root.label
        placeholderTextColor: Theme.transparent
    }

    Label {
        id: floatingLabel
        textFormat: Text.PlainText
        text: root.label
        x: field.leftPadding
        y: root.floating ? 0 : field.y + field.topPadding
        font.pixelSize: root.floating ? Theme.fontSizeCaption : field.font.pixelSize
        color: field.activeFocus ? Material.accentColor : Theme.secondaryText
        Accessible.ignored: true

        Behavior on y {
            NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
        }
        Behavior on font.pixelSize {
            NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
        }

        // A click on the resting label lands in the field.
        TapHandler { onTapped: field.forceActiveFocus() }
    }
}
