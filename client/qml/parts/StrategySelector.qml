pragma ComponentBehavior: Bound

import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// The strategy selector: the selected entry when closed; when open, every
// strategy, and while the user follows them all, "Wszystkie strategie" above
// them and each entry's unread count.
ComboBox {
    id: selector
    objectName: "strategySelector"

    required property StreamScreenState screenState

    implicitHeight: Theme.selectorHeight
    enabled: screenState.strategies.count > 0
    model: screenState.strategies
    currentIndex: screenState.selectedIndex
    textRole: "label"
    displayText: screenState.hasSelection ? screenState.selectedLabel : "Wybierz strategię"
    Accessible.name: displayText

    // Material's own background renders the box into layer images the size
    // of the window's width, kept for as long as the screen is open.
    background: RaisedBackground {
        implicitWidth: Theme.comboMinimumWidth
        implicitHeight: selector.Material.buttonHeight
        color: selector.Material.dialogColor

        // A click leaves the focus here as well, and the keys go where it shows.
        Rectangle {
            objectName: "selectorFocusFrame"
            anchors.fill: parent
            // Not while a button of the entry has it: that button shows its own ring.
            visible: selector.activeFocus && selector.Window.activeFocusItem === selector
            radius: Theme.cornerRadius
            color: Theme.transparent
            border.width: Theme.focusFrameWidth
            border.color: selector.Material.accentColor
        }
    }

    // The paging keys of the trade list (Home, End, Page Up, Page Down),
    // pressed on the closed selector: they are the list's, as everywhere else.
    signal listKeyPressed(int key)

    // Each choice reloads the trades: the closed selector never makes one from
    // the keyboard. Its arrows open the list, where Enter chooses; the paging
    // keys go to the trade list. In the open list the arrows move between the
    // entries and Tab or Shift+Tab goes into the highlighted entry's buttons,
    // instead of leaving, which would close the list.
    Keys.onPressed: (event) => {
        const paging = [Qt.Key_Home, Qt.Key_End, Qt.Key_PageUp, Qt.Key_PageDown]
        if (!selector.popup.visible) {
            if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                event.accepted = true
                selector.popup.open()
            } else if (paging.includes(event.key)) {
                event.accepted = true
                selector.listKeyPressed(event.key)
            }
            return
        }
        const backtab = event.key === Qt.Key_Backtab
                        || event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier)
        if (event.key === Qt.Key_Tab || backtab) {
            event.accepted = true
            const list = selector.popup.contentItem as ListView
            const option = list ? list.itemAtIndex(selector.highlightedIndex) as ItemDelegate : null
            const entry = option ? option.contentItem as StrategyEntry : null
            if (entry)
                entry.focusButton(!backtab)
        }
    }

    // The keys come back from an entry's buttons: to the list, one entry on or
    // back (step), or where they were (0).
    function takeKeysBack(step) {
        selector.forceActiveFocus(Qt.TabFocusReason)
        if (step > 0)
            selector.incrementCurrentIndex()
        else if (step < 0)
            selector.decrementCurrentIndex()
    }
    // The list closes while one of its buttons has the keys (Escape, a dialog
    // that opens): they go back to the selector, not nowhere.
    Connections {
        target: selector.popup
        function onAboutToHide() {
            if (selector.popup.activeFocus)
                selector.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    contentItem: Item {
        implicitHeight: Theme.rowHeight
        Label {
            objectName: "selectorHint"
            textFormat: Text.PlainText
            visible: !selector.screenState.hasSelection
            anchors.fill: parent
            leftPadding: Theme.spacingLarge
            text: "Wybierz strategię"
            color: Theme.secondaryText
            verticalAlignment: Text.AlignVCenter
        }
        StrategyEntry {
            objectName: "selectedEntry"
            visible: selector.screenState.hasSelection
            anchors.fill: parent
            // Where the same label sits in the open list, so it does not jump.
            anchors.leftMargin: Theme.spacingLarge
            label: selector.screenState.selectedLabel
            own: selector.screenState.selectedIsOwn
            muted: selector.screenState.selectedMuted
            canMute: selector.screenState.followAllStrategies && !selector.screenState.allStrategiesSelected
            onMutePressed: selector.screenState.setStrategyMuted(-1, !muted)
            before: selector
            onSharePressed: selector.screenState.openShareDialog(-1)
            onDeletePressed: selector.screenState.openDeleteDialog(-1)
        }
    }

    delegate: ItemDelegate {
        id: option
        required property string label
        required property bool own
        required property bool muted
        required property int index
        required property bool allStrategies
        required property int unread
        required property string accessibleLabel
        required property int strategyIndex
        // Strategies keep their index in the strategies' list.
        objectName: allStrategies ? "allStrategiesOption" : "strategyOption" + strategyIndex
        width: selector.width
        // Every entry as tall as one with buttons, so the list reads evenly.
        implicitHeight: Theme.selectorHeight
        topPadding: Theme.spacingTiny
        bottomPadding: Theme.spacingTiny
        highlighted: selector.highlightedIndex === index
        text: label
        contentItem: StrategyEntry {
            label: option.label
            own: option.own
            muted: option.muted
            canMute: selector.screenState.followAllStrategies && !option.allStrategies
            inList: true
            onKeysLeft: (step) => selector.takeKeysBack(step)
            // The list stays open: the bell is a setting of the entry, not a choice.
            onMutePressed: selector.screenState.setStrategyMuted(option.strategyIndex, !muted)
            unread: option.unread
            onSharePressed: {
                selector.popup.close()
                selector.screenState.openShareDialog(option.strategyIndex)
            }
            onDeletePressed: {
                selector.popup.close()
                selector.screenState.openDeleteDialog(option.strategyIndex)
            }
        }
        Accessible.name: accessibleLabel
        Accessible.onPressAction: clicked()
    }

    onActivated: (index) => screenState.selectEntry(index)
}
