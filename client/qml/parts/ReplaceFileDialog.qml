import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// Asks before a saved screenshot takes the place of a file that is there already.
Dialog {
    id: replaceDialog
    objectName: "replaceDialog"

    // The file the user chose, and the question naming it.
    property url file
    property string question

    signal replaceAccepted(url file)

    function ask(chosen, text) {
        file = chosen
        question = text
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(0, Math.min(parent.width - 2 * Theme.spacingSmall, Math.max(Theme.fieldWidth, Math.min(parent.width - Theme.dialogWindowMargin, Theme.dialogMaximumWidth))))
    modal: true
    Overlay.modal: Rectangle {
        color: Theme.scrim
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: "Zastąpić plik?"

    // Keeping the file is the harmless answer, and has the focus.
    onOpened: keepButton.forceActiveFocus(Qt.TabFocusReason)

    header: Label {
        objectName: "replaceDialogTitle"
        text: replaceDialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        padding: Theme.spacingXLarge
        bottomPadding: 0
        font.bold: true
        font.pixelSize: Theme.fontSizeSubtitle
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    // The whole name and folder, wrapped rather than cut: which file goes matters.
    contentItem: Label {
        objectName: "replaceDialogText"
        text: replaceDialog.question
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        Accessible.name: text
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        TextButton {
            id: keepButton
            objectName: "replaceDialogCancel"
            text: "Anuluj"
            onClicked: replaceDialog.close()
        }
        TextButton {
            objectName: "replaceDialogAccept"
            text: "Zastąp"
            Material.foreground: Theme.errorText
            onClicked: {
                const chosen = replaceDialog.file
                replaceDialog.close()
                replaceDialog.replaceAccepted(chosen)
            }
        }
    }
}
