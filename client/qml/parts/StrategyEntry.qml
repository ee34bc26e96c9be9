import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The label of a strategy entry, its count of unread trades, its bell that
// mutes its alerts, and the owner's share and delete buttons.
RowLayout {
    id: entry

    required property string label
    required property bool own
    required property bool muted
    // Where Shift+Tab goes from the first button: the selector that holds the
    // entry, which the focus chain would otherwise pass by on its way back.
    property Item before: null
    // Trades that arrived since the strategy was last open; no badge at 0.
    property int unread: 0
    // The combined entry has no bell of its own: the drawer's switch is for all.
    property bool canMute: true

    // An entry of the open list: its buttons are reached with Tab from the
    // entry, and the keys go back to the list from them (keysLeft).
    property bool inList: false

    signal mutePressed
    signal sharePressed
    signal deletePressed
    // In the open list, the keys leave the buttons: for the entry one on
    // (step 1) or back (-1), or for this entry again (0).
    signal keysLeft(int step)

    // The buttons shown, in the order Tab goes through them.
    function shownButtons() {
        const shown = []
        for (const button of [shareButton, deleteButton, muteButton]) {
            if (button.visible)
                shown.push(button)
        }
        return shown
    }
    // Tab (forward) or Shift+Tab into the entry's buttons; false when it has none.
    function focusButton(forward) {
        const buttons = entry.shownButtons()
        if (buttons.length === 0)
            return false
        buttons[forward ? 0 : buttons.length - 1].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        return true
    }
    // The keys of a button in the open list: Tab and Shift+Tab go round the
    // entry's buttons and back to the entry, the arrows on to the next entry.
    function listKeys(button, event) {
        if (!entry.inList)
            return
        const backtab = event.key === Qt.Key_Backtab
                        || event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier)
        if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
            event.accepted = true
            entry.keysLeft(event.key === Qt.Key_Down ? 1 : -1)
        } else if (event.key === Qt.Key_Tab || backtab) {
            event.accepted = true
            const buttons = entry.shownButtons()
            const next = buttons.indexOf(button) + (backtab ? -1 : 1)
            if (next < 0 || next >= buttons.length)
                entry.keysLeft(0)
            else
                buttons[next].forceActiveFocus(backtab ? Qt.BacktabFocusReason : Qt.TabFocusReason)
        }
    }

    // Shift+Tab on the first button: the selector would hand the focus straight
    // back to it, the one in it that had the focus last.
    function backFromFirst(button, event) {
        const backtab = event.key === Qt.Key_Backtab
                        || event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier)
        const first = entry.own ? shareButton : muteButton
        if (!backtab || !entry.before || button !== first)
            return
        event.accepted = true
        button.focus = false
        entry.before.forceActiveFocus(Qt.BacktabFocusReason)
    }

    spacing: 0

    Label {
        id: entryLabel
        objectName: "entryLabel"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: entry.label
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        Accessible.name: entry.label

        HoverHandler {
            id: labelHover
        }
        // A cut label shows in full over the entry.
        PlainToolTip {
            visible: labelHover.hovered && entryLabel.truncated
            text: entry.label
        }
    }
    Rectangle {
        objectName: "unreadBadge"
        visible: entry.unread > 0
        Layout.alignment: Qt.AlignVCenter
        Layout.leftMargin: Theme.spacingSmall
        Layout.rightMargin: Theme.spacingSmall
        implicitHeight: badgeText.implicitHeight + Theme.spacingTiny
        implicitWidth: Math.max(implicitHeight, badgeText.implicitWidth + 2 * Theme.spacingSmall)
        radius: height / 2
        // Under white text in both themes (the dark theme's accent is light).
        color: Theme.accentFill
        // The entry's own name carries the count for a screen reader.
        Accessible.ignored: true

        Label {
            id: badgeText
            objectName: "unreadBadgeText"
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: entry.unread
            font.pixelSize: Theme.fontSizeCaption
            font.bold: true
            color: Material.primaryHighlightedTextColor
            Accessible.ignored: true
        }
    }
    IconButton {
        id: shareButton
        objectName: "shareButton"
        visible: entry.own
        iconName: "share"
        tooltip: "Udostępnij"
        onClicked: entry.sharePressed()
        Keys.onPressed: (event) => {
            entry.listKeys(shareButton, event)
            if (!event.accepted)
                entry.backFromFirst(shareButton, event)
        }
    }
    IconButton {
        id: deleteButton
        objectName: "deleteButton"
        visible: entry.own
        iconName: "delete"
        tooltip: "Usuń"
        onClicked: entry.deletePressed()
        Keys.onPressed: (event) => entry.listKeys(deleteButton, event)
    }
    // Last, where every entry has one: the bells stand in one column.
    IconButton {
        id: muteButton
        objectName: "muteButton"
        visible: entry.canMute
        iconName: entry.muted ? "notifications_off" : "notifications"
        tooltip: entry.muted ? "Włącz powiadomienia" : "Wycisz powiadomienia"
        onClicked: entry.mutePressed()
        Keys.onPressed: (event) => {
            entry.listKeys(muteButton, event)
            if (!event.accepted)
                entry.backFromFirst(muteButton, event)
        }
    }

    // The selector holding the entry keeps the focus of the button that had it
    // last, and hands it the next Tab that reaches the selector: a second round
    // would jump past the selector and the buttons before that one. Once the
    // focus has gone elsewhere on the page, the buttons forget it. A popup or
    // dialog over the page gives it back where it was.
    Connections {
        target: entry.before ? entry.Window.window : null
        function onActiveFocusItemChanged() {
            const item = entry.Window.activeFocusItem
            if (!item || entry.before.activeFocus)
                return
            for (let it = item; it; it = it.parent) {
                if (it === entry.Overlay.overlay)
                    return
            }
            shareButton.focus = false
            deleteButton.focus = false
            muteButton.focus = false
        }
    }
}
