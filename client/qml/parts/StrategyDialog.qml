import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The share and delete dialogs; one at a time, each with the state it was opened with.
Dialog {
    id: strategyDialog
    objectName: "strategyDialog"

    property StrategyDialogState dialogState: null
    readonly property bool sharing: dialogState !== null && dialogState.kind === StrategyDialogState.Share

    function openWith(dialog) {
        dialogState = dialog
        open()
    }

    // The action button's work, which starts once the dialog has closed.
    function runAction() {
        const dialog = strategyDialog.dialogState
        strategyDialog.close()
        if (dialog)
            dialog.accept()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    // Comfortable in a large window, usable in a small one, and never past the window.
    readonly property real usableWidth: Theme.fieldWidth
    width: Math.max(0, Math.min(parent.width - 2 * Theme.spacingSmall, Math.max(usableWidth, Math.min(parent.width - Theme.dialogWindowMargin, Theme.dialogMaximumWidth))))
    modal: true
    Overlay.modal: Rectangle {
        color: Theme.scrim
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    // Keys go to the dialog while it is open, so Esc closes it. Inside, the
    // focus starts in the name field, else on the box; a delete confirmation
    // offers the harmless answer first.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: dialogState ? dialogState.title : ""

    // The harmless answer has the focus, and shows it, before any key is pressed.
    onOpened: if (!strategyDialog.sharing) cancelButton.forceActiveFocus(Qt.TabFocusReason)
    onClosed: {
        if (dialogState)
            dialogState.dismiss()
        dialogState = null
    }

    // A long strategy name wraps in the title instead of being cut.
    header: Label {
        objectName: "dialogTitle"
        textFormat: Text.PlainText
        text: strategyDialog.title
        visible: strategyDialog.title.length > 0
        wrapMode: Text.Wrap
        padding: Theme.spacingXLarge
        bottomPadding: 0
        font.bold: true
        font.pixelSize: Theme.fontSizeSubtitle
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    contentItem: ColumnLayout {
        spacing: 0
        Label {
            objectName: "deleteText"
            textFormat: Text.PlainText
            visible: !strategyDialog.sharing
            Layout.fillWidth: true
            text: strategyDialog.dialogState ? strategyDialog.dialogState.text : ""
            wrapMode: Text.Wrap
            Accessible.name: text
        }
        CheckBox {
            objectName: "publicCheckBox"
            focus: strategyDialog.sharing && strategyDialog.dialogState.isPublic
            visible: strategyDialog.sharing
            text: "Upublicznij"
            checked: strategyDialog.dialogState ? strategyDialog.dialogState.isPublic : false
            onToggled: strategyDialog.dialogState.isPublic = checked
            Accessible.name: text
            // Toggle is a check box's own action; Press ticks it as well. Either
            // goes through toggled(), which the dialog's state follows.
            Accessible.onPressAction: {
                toggle()
                toggled()
            }
            Accessible.onToggleAction: {
                toggle()
                toggled()
            }
        }
        FloatingField {
            objectName: "shareUsernameField"
            focus: strategyDialog.sharing && !strategyDialog.dialogState.isPublic
            visible: strategyDialog.sharing && !strategyDialog.dialogState.isPublic
            Layout.fillWidth: true
            label: "Nazwa użytkownika"
            text: strategyDialog.dialogState ? strategyDialog.dialogState.shareUsername : ""
            onTextEdited: strategyDialog.dialogState.shareUsername = text
            // Enter in the field is the action button's.
            onAccepted: strategyDialog.runAction()
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        TextButton {
            id: cancelButton
            objectName: "dialogCancel"
            focus: !strategyDialog.sharing
            text: "Anuluj"
            onClicked: strategyDialog.close()
        }
        TextButton {
            objectName: "dialogAction"
            text: strategyDialog.sharing ? "Udostępnij" : "Usuń"
            // Deleting cannot be undone: it reads in the colour of errors, never like "Anuluj".
            Material.foreground: strategyDialog.sharing ? strategyDialog.Material.foreground
                                                        : Theme.errorText
            onClicked: strategyDialog.runAction()
        }
    }
}
