pragma ComponentBehavior: Bound

import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The selected strategy's trades: the cards, why there are none, the chip
// over cards added out of sight, and "Załaduj więcej" under them.
ColumnLayout {
    id: area
    objectName: "tradeArea"
    spacing: 0

    required property TradeListModel trades
    // One row per card, with a thumbnail.
    required property bool compact
    // The user can see the list: its window is the active one and nothing covers it.
    property bool watched: true

    // Page Up and Down, Home and End from anywhere on the page that leaves
    // them unused: true when the list took the key.
    function pageKey(key) {
        return tradeList.count > 0 && tradeList.visible && tradeList.pageKey(key)
    }

    // A card's screenshot was tapped: the page opens the viewer on that row.
    signal screenshotTapped(string url, int thumbnailWidth, int row)
    // A card's description went to the clipboard ("Kopiuj opis", Ctrl+C).
    signal descriptionCopied()

    // Brings the card at row into view, unless it is wholly in view already,
    // as the chip does: at the top of the view, followed while the cards
    // around it grow with their screenshots.
    function showRow(row) {
        if (row < 0 || row >= tradeList.count)
            return
        const card = tradeList.itemAtIndex(row)
        if (!card || card.y < tradeList.contentY || card.y + card.height > tradeList.contentY + tradeList.height) {
            scroller.follow(row)
            tradeList.positionViewAtIndex(row, ListView.Beginning)
        }
        // A keyboard user goes on from that card.
        if (tradeList.activeFocus && tradeList.keyboardFocus)
            tradeList.focusCard(row)
    }

    TradeListScroller {
        id: scroller
        unseen: area.trades.unseen
        // History without the button: the next page comes as the end shows.
        onEndShown: area.trades.endShown()
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        // Each ended load of an empty first page says why the list is empty.
        BusyIndicator {
            objectName: "tradesSpinner"
            anchors.centerIn: parent
            visible: area.trades.count === 0
                     && area.trades.status === TradeListModel.Loading
            running: visible
        }

        Label {
            objectName: "noTradesText"
            textFormat: Text.PlainText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 2 * Theme.spacingLarge)
            visible: area.trades.count === 0 && area.trades.status === TradeListModel.Loaded
            text: "Brak transakcji"
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Accessible.name: text
        }

        Label {
            objectName: "noStrategyText"
            textFormat: Text.PlainText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 2 * Theme.spacingLarge)
            visible: area.trades.count === 0
                     && area.trades.status === TradeListModel.NoStrategy
            text: "Wybierz strategię z listy"
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Accessible.name: text
        }

        ColumnLayout {
            objectName: "tradesFailed"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 2 * Theme.spacingLarge)
            visible: area.trades.count === 0 && area.trades.status === TradeListModel.Failed
            spacing: Theme.spacingSmall

            Label {
                objectName: "tradesFailedText"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "Nie udało się pobrać transakcji."
                color: Theme.errorText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Accessible.name: text
            }
            RaisedButton {
                objectName: "retryButton"
                Layout.alignment: Qt.AlignHCenter
                text: "Spróbuj ponownie"
                font.capitalization: Font.MixedCase
                onClicked: area.trades.fetchTrades()
                Accessible.name: text
                Accessible.onPressAction: clicked()
            }
        }

        // Cards that arrived above the reader's place, which stays where it is.
        // Before the list, as it reads: Tab reaches it first.
        UnseenTradesChip {
            objectName: "newTradesAboveChip"
            z: 1
            count: area.trades.unseen.aboveCount
            row: area.trades.unseen.newestAbove
            onShowRequested: tradeList.positionViewAtBeginning()
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: Theme.spacingMedium
        }

        ListView {
            id: tradeList
            objectName: "tradeList"
            anchors.fill: parent
            visible: area.trades.count > 0
            clip: true
            model: area.trades
            reuseItems: true
            ScrollBar.vertical: ScrollBar {}

            delegate: TradeCard {
                id: tradeCard
                width: tradeList.width
                compact: area.compact
                focusShown: tradeCard.activeFocus && tradeList.keyboardFocus
                looking: area.watched && tradeCard.y + tradeCard.height > tradeList.contentY
                         && tradeCard.y < tradeList.contentY + tradeList.height && !tradeCard.pooled
                onArrivalSeen: area.trades.markSeen(tradeCard.index)
                // Once an empty page said so, the last card says the list holds every trade.
                endOfList: area.trades.endReached && tradeCard.index === tradeList.count - 1
                onScreenshotTapped: (url, thumbnailWidth) => area.screenshotTapped(url, thumbnailWidth, tradeCard.index)
                onChosen: tradeList.choose(tradeCard)
                onCopyRequested: {
                    Clipboard.copyText(area.trades.descriptionAt(tradeCard.index))
                    area.descriptionCopied()
                }
                onMenuRequested: (x, y) => cardMenu.openFor(tradeCard, x, y)
                onFocusDropped: tradeList.droppedRow = tradeCard.index
                onPlaced: tradeList.offerFocus(tradeCard)
                // Into the gap, a page a press, as "Załaduj więcej" does.
                onGapLoadRequested: area.trades.loadMoreTrades()
            }

            // The keyboard: the list is one stop of Tab. The arrows go from card
            // to card; Tab leaves for the next control ("Załaduj więcej"),
            // Shift+Tab for the one before, however many cards there are.
            activeFocusOnTab: true
            keyNavigationEnabled: false
            // The ring shows only while the keys moved the focus here, not after a click.
            property bool keyboardFocus: false
            // The list moves the focus itself, from card to card.
            property bool focusing: false
            // The card last focused, and the control that had the focus before
            // the list: Shift+Tab from below starts at the bottom of the view.
            property TradeCard focusedCard: null
            property Item focusBefore: null

            function focusedRow() {
                const card = tradeList.focusedCard
                return card !== null && card.activeFocus && !card.pooled ? card.index : -1
            }
            // The first card whose top is in view, else the one the view is in.
            function topRowInView() {
                const top = tradeList.contentY
                const row = tradeList.indexAt(tradeList.width / 2, top + 1)
                const card = tradeList.itemAtIndex(row)
                if (card && card.y < top - 1 && row + 1 < tradeList.count) {
                    const next = tradeList.itemAtIndex(row + 1)
                    if (next && next.y < top + tradeList.height)
                        return row + 1
                }
                return Math.max(0, row)
            }
            function bottomRowInView() {
                const bottom = tradeList.contentY + tradeList.height
                const row = tradeList.indexAt(tradeList.width / 2, bottom - 1)
                const card = tradeList.itemAtIndex(row)
                if (card && card.y + card.height > bottom + 1 && row > 0) {
                    const above = tradeList.itemAtIndex(row - 1)
                    if (above && above.y + above.height > tradeList.contentY)
                        return row - 1
                }
                return row < 0 ? tradeList.count - 1 : row
            }
            // The card comes wholly into view, unless the keys just scrolled
            // the view where they want it (inView false).
            function focusCard(row, inView = true) {
                if (row < 0 || row >= tradeList.count)
                    return
                if (inView)
                    tradeList.positionViewAtIndex(row, ListView.Contain)
                const card = tradeList.itemAtIndex(row)
                if (!card)
                    return
                tradeList.keyboardFocus = true
                tradeList.focusing = true
                card.forceActiveFocus(Qt.TabFocusReason)
                tradeList.focusing = false
                tradeList.keepingFocusedInView = inView
            }
            // Pictures that load above or in the focused card move it: the view
            // follows it until the user scrolls by other means.
            property bool keepingFocusedInView: false
            function keepFocusedInView() {
                const row = tradeList.focusedRow()
                if (tradeList.keepingFocusedInView && row >= 0 && !tradeList.moving)
                    tradeList.positionViewAtIndex(row, ListView.Contain)
            }
            Connections {
                target: tradeList.keepingFocusedInView ? tradeList.focusedCard : null
                function onYChanged() { keepInView.restart() }
                function onHeightChanged() { keepInView.restart() }
            }
            // Once the list has laid out what moved, not in the middle of it.
            Timer {
                id: keepInView
                interval: 0
                onTriggered: tradeList.keepFocusedInView()
            }
            // A focused card that the list kept aside while it laid out its
            // cards anew (pictures loading above it) gives its row's focus to
            // the card that shows the row next.
            property int droppedRow: -1
            function offerFocus(card) {
                if (card.index !== tradeList.droppedRow)
                    return
                tradeList.droppedRow = -1
                if (tradeList.activeFocus && tradeList.focusedRow() < 0) {
                    tradeList.focusing = true
                    card.forceActiveFocus(Qt.TabFocusReason)
                    tradeList.focusing = false
                }
            }
            function choose(card) {
                tradeList.keyboardFocus = false
                tradeList.focusing = true
                card.forceActiveFocus(Qt.MouseFocusReason)
                tradeList.focusing = false
            }
            function inPopup(item) {
                for (let it = item; it; it = it.parent) {
                    if (it === Overlay.overlay)
                        return true
                }
                return false
            }
            // By a screen, keeping a card of the old view's edge in the new one.
            function scrollPage(down) {
                const y = tradeList.contentY + (down ? tradeList.height : -tradeList.height)
                tradeList.contentY = down ? Math.min(y, tradeList.originY + tradeList.contentHeight - tradeList.height)
                                          : Math.max(y, tradeList.originY)
                tradeList.returnToBounds()
                // Back at the first card, its top and its day's header show
                // whole, wherever the list's guess of the cards above put the origin.
                if (!down && tradeList.indexAt(tradeList.width / 2, tradeList.contentY + 1) <= 0)
                    tradeList.positionViewAtBeginning()
                tradeList.focusCard(tradeList.topRowInView(), false)
            }

            // Tab from above starts at the top of the view, Shift+Tab from below
            // at its bottom. Focus given back as a popup closes, or by a click
            // elsewhere, stays on the card that had it.
            onActiveFocusChanged: {
                if (!tradeList.activeFocus || tradeList.focusing)
                    return
                const before = tradeList.focusBefore
                const reason = before instanceof Control ? (before as Control).focusReason : Qt.TabFocusReason
                if (reason !== Qt.TabFocusReason && reason !== Qt.BacktabFocusReason || tradeList.inPopup(before))
                    return
                const fromBelow = before !== null && before.mapToItem(tradeList, 0, 0).y >= tradeList.height
                tradeList.focusCard(fromBelow ? tradeList.bottomRowInView() : tradeList.topRowInView())
            }
            Connections {
                target: tradeList.Window.window
                function onActiveFocusItemChanged() {
                    const item = tradeList.Window.activeFocusItem
                    if (item && !tradeList.activeFocus)
                        tradeList.focusBefore = item
                    if (item instanceof TradeCard)
                        tradeList.focusedCard = item as TradeCard
                }
            }

            Keys.onPressed: (event) => {
                const row = tradeList.focusedRow()
                const backwards = event.key === Qt.Key_Backtab
                                  || event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier)
                switch (event.key) {
                case Qt.Key_Tab:
                case Qt.Key_Backtab: {
                    if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier))
                        return
                    // From the list itself, not from the card: the cards are no stops.
                    const next = tradeList.nextItemInFocusChain(!backwards)
                    if (!next || next === tradeList)
                        return
                    next.forceActiveFocus(backwards ? Qt.BacktabFocusReason : Qt.TabFocusReason)
                    break
                }
                case Qt.Key_Down:
                    tradeList.focusCard(row < 0 ? tradeList.topRowInView() : Math.min(row + 1, tradeList.count - 1))
                    break
                case Qt.Key_Up:
                    tradeList.focusCard(row < 0 ? tradeList.topRowInView() : Math.max(row - 1, 0))
                    break
                default:
                    if (!tradeList.pageKey(event.key))
                        return
                }
                event.accepted = true
            }
            // By a screen, or to either end; the focus comes along.
            function pageKey(key) {
                switch (key) {
                case Qt.Key_PageDown:
                    tradeList.scrollPage(true)
                    return true
                case Qt.Key_PageUp:
                    tradeList.scrollPage(false)
                    return true
                case Qt.Key_Home:
                    tradeList.positionViewAtBeginning()
                    tradeList.focusCard(0)
                    return true
                case Qt.Key_End:
                    tradeList.positionViewAtEnd()
                    tradeList.focusCard(tradeList.count - 1)
                    return true
                default:
                    return false
                }
            }

            // The card at the top of the view, and how far the view is scrolled
            // into it: cards inserted, deleted or grown above it move the view
            // with it, so the reader's card stays where it is. At the very top
            // there is none, and new cards show at the top.
            property Item placeCard: null
            property real placeOffset: 0
            property bool keepingPlace: false
            // The view shows the top of the first card. Not atYBeginning: the
            // origin is only an estimate while cards above are not made.
            property bool atTop: true
            property Item firstCard: null
            function notePlace() {
                if (tradeList.keepingPlace)
                    return
                tradeList.firstCard = tradeList.itemAtIndex(0)
                tradeList.atTop = tradeList.count === 0
                                  || (tradeList.firstCard !== null && tradeList.contentY <= tradeList.firstCard.y + 1)
                tradeList.placeCard = tradeList.atTop ? null
                                      : tradeList.itemAt(tradeList.width / 2, tradeList.contentY + 1)
                if (tradeList.placeCard)
                    tradeList.placeOffset = tradeList.contentY - tradeList.placeCard.y
            }
            function keepPlace() {
                tradeList.keepingPlace = true
                if (tradeList.placeCard)
                    tradeList.contentY = tradeList.placeCard.y + tradeList.placeOffset
                else if (tradeList.atTop && !tradeList.moving)
                    tradeList.positionViewAtBeginning()
                tradeList.keepingPlace = false
            }
            Connections {
                target: tradeList.placeCard
                function onYChanged() { tradeList.keepPlace() }
            }
            // Another strategy's list starts at its newest trade.
            Connections {
                target: area.trades
                function onNewListShown() {
                    scroller.stopFollowing()
                    tradeList.placeCard = null
                    tradeList.atTop = true
                    tradeList.positionViewAtBeginning()
                }
            }

            // The other look changes every card's height at once: the trade
            // at the top of the view stays there, and every card is laid out
            // anew around it. Its place inside the old card means nothing in
            // the new one. The row is taken before the cards take the new look
            // (this handler runs before theirs); the view is placed once they
            // have their new heights, when the next frame is ready to draw,
            // not from inside the list's own layout.
            property int lookRow: -1
            property bool lookChanging: false
            Connections {
                target: area
                function onCompactChanged() {
                    tradeList.lookRow = tradeList.atTop ? -1 : tradeList.indexAt(tradeList.width / 2, tradeList.contentY + 1)
                    tradeList.keepingPlace = true
                    tradeList.placeCard = null
                    scroller.stopFollowing()
                    tradeList.lookChanging = true
                }
            }
            Connections {
                target: tradeList.lookChanging ? tradeList.Window.window : null
                function onAfterAnimating() {
                    tradeList.lookChanging = false
                    tradeList.forceLayout()
                    if (tradeList.lookRow < 0)
                        tradeList.positionViewAtBeginning()
                    else
                        tradeList.positionViewAtIndex(tradeList.lookRow, ListView.Beginning)
                    tradeList.keepingPlace = false
                    tradeList.notePlace()
                }
            }

            function reportView() {
                scroller.viewChanged(tradeList.indexAt(tradeList.width / 2, tradeList.contentY + tradeList.height - 1),
                                     tradeList.count, tradeList.contentHeight, tradeList.height, tradeList.atYEnd)
                area.trades.unseen.setFirstVisibleRow(tradeList.indexAt(tradeList.width / 2, tradeList.contentY + 1),
                                                      tradeList.atTop)
            }
            onMovementStarted: {
                scroller.stopFollowing()
                tradeList.keepingFocusedInView = false
            }
            onContentYChanged: {
                notePlace()
                reportView()
            }
            onHeightChanged: reportView()
            onCountChanged: {
                if (!tradeList.placeCard)
                    tradeList.keepPlace()
                reportView()
            }
            onContentHeightChanged: {
                if (scroller.followedRow >= 0)
                    tradeList.positionViewAtIndex(scroller.followedRow, ListView.Beginning)
                reportView()
            }
        }

        // One menu for every card, opened over the card it is for.
        Menu {
            id: cardMenu
            objectName: "cardMenu"
            // Taken when it opens: the card may show another trade by the time an entry is chosen.
            property string description
            property string screenshotUrl
            property int thumbnailWidth: 0
            property int row: -1
            property bool fromKeyboard: false
            property TradeCard card: null
            function openFor(card, x, y) {
                cardMenu.card = card
                cardMenu.description = area.trades.descriptionAt(card.index)
                cardMenu.screenshotUrl = card.hasScreenshot ? card.screenshotUrl : ""
                cardMenu.thumbnailWidth = card.thumbnailWidth()
                cardMenu.row = card.index
                cardMenu.fromKeyboard = tradeList.keyboardFocus
                cardMenu.popup(card, x, y)
            }
            // Back to the card the menu was for, unless the viewer opened over the list.
            onClosed: {
                if (cardMenu.fromKeyboard && cardMenu.card && !cardMenu.card.pooled)
                    tradeList.focusCard(cardMenu.card.index)
                cardMenu.card = null
            }

            MenuItem {
                objectName: "copyDescriptionItem"
                text: "Kopiuj opis"
                onTriggered: {
                    Clipboard.copyText(cardMenu.description)
                    area.descriptionCopied()
                }
                Accessible.name: text
                Accessible.onPressAction: triggered()
            }
            MenuItem {
                objectName: "openScreenshotItem"
                text: "Otwórz zrzut"
                visible: cardMenu.screenshotUrl.length > 0
                height: visible ? implicitHeight : 0
                onTriggered: {
                    cardMenu.fromKeyboard = false
                    area.screenshotTapped(cardMenu.screenshotUrl, cardMenu.thumbnailWidth, cardMenu.row)
                }
                Accessible.name: text
                Accessible.onPressAction: triggered()
            }
        }

        // A clicked alert's trade, tinted by the list: brought into view.
        Connections {
            target: area.trades
            function onTradeShown(row: int) {
                scroller.stopFollowing()
                tradeList.positionViewAtIndex(row, ListView.Beginning)
            }
        }

        UnseenTradesChip {
            objectName: "unseenTradesChip"
            count: area.trades.unseen.count
            row: area.trades.unseen.firstUnseen
            onShowRequested: (row) => {
                scroller.follow(row)
                tradeList.positionViewAtIndex(row, ListView.Beginning)
            }
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingMedium
        }

    }

    RaisedButton {
        objectName: "loadMoreButton"
        visible: area.trades.count >= area.trades.pageSize
        text: "Załaduj więcej"
        highlighted: true
        font.capitalization: Font.MixedCase
        Layout.alignment: Qt.AlignHCenter
        Layout.margins: Theme.spacingSmall
        onClicked: area.trades.loadMoreTrades()
        Accessible.name: text
        Accessible.onPressAction: clicked()
    }
}
