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

    parent: Overlay.overlay
    anchors.centerIn: parent
    // Comfortable in a large window, usable in a small one, and never past the window.
    readonly property real usableWidth: Theme.fieldWidth
    width: Math.max(0, Math.min(parent.width - 2 * Theme.spacingSmall, Math.max(usableWidth, Math.min(parent.width - Theme.dialogWindowMargin, Theme.dialogMaximumWidth))))
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: dialogState ? dialogState.title : ""

    onClosed: {
        if (dialogState)
            dialogState.dismiss()
        dialogState = null
    }

    // A long strategy name wraps in the title instead of being cut.
    header: Label {
        objectName: "dialogTitle"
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
            visible: !strategyDialog.sharing
            Layout.fillWidth: true
            text: strategyDialog.dialogState ? strategyDialog.dialogState.text : ""
            wrapMode: Text.Wrap
            Accessible.name: text
        }
        CheckBox {
            objectName: "publicCheckBox"
            visible: strategyDialog.sharing
            text: "Upublicznij"
            checked: strategyDialog.dialogState ? strategyDialog.dialogState.isPublic : false
            onToggled: strategyDialog.dialogState.isPublic = checked
            Accessible.name: text
            Accessible.onPressAction: toggle()
        }
        FloatingField {
            objectName: "shareUsernameField"
            visible: strategyDialog.sharing && !strategyDialog.dialogState.isPublic
            Layout.fillWidth: true
            label: "Nazwa użytkownika"
            text: strategyDialog.dialogState ? strategyDialog.dialogState.shareUsername : ""
            onTextEdited: strategyDialog.dialogState.shareUsername = text
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        Button {
            objectName: "dialogCancel"
            text: "Anuluj"
            flat: true
            font.capitalization: Font.MixedCase
            onClicked: strategyDialog.close()
            Accessible.name: text
            Accessible.onPressAction: clicked()
        }
        Button {
            objectName: "dialogAction"
            text: strategyDialog.sharing ? "Udostępnij" : "Usuń"
            flat: true
            font.capitalization: Font.MixedCase
            onClicked: {
                const dialog = strategyDialog.dialogState
                strategyDialog.close()
                if (dialog)
                    dialog.accept()
            }
            Accessible.name: text
            Accessible.onPressAction: clicked()
        }
    }
}
