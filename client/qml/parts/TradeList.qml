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

    // A card's screenshot was tapped: the page opens the viewer on that row.
    signal screenshotTapped(string url, int thumbnailWidth, int row)

    // Brings the card at row into view, unless it is wholly in view already,
    // as the chip does: at the top of the view, followed while the cards
    // around it grow with their screenshots.
    function showRow(row) {
        if (row < 0 || row >= tradeList.count)
            return
        const card = tradeList.itemAtIndex(row)
        if (card && card.y >= tradeList.contentY && card.y + card.height <= tradeList.contentY + tradeList.height)
            return
        scroller.follow(row)
        tradeList.positionViewAtIndex(row, ListView.Beginning)
    }

    TradeListScroller {
        id: scroller
        unseen: area.trades.unseen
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
                width: tradeList.width
                compact: area.compact
                onScreenshotTapped: (url, thumbnailWidth) => area.screenshotTapped(url, thumbnailWidth, index)
                // Tab brings the next card into view as it moves onto it.
                onScreenshotFocusedChanged: if (screenshotFocused) tradeList.positionViewAtIndex(index, ListView.Contain)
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

            function reportView() {
                scroller.viewChanged(tradeList.indexAt(tradeList.width / 2, tradeList.contentY + tradeList.height - 1),
                                     tradeList.count, tradeList.contentHeight, tradeList.height)
                area.trades.unseen.setFirstVisibleRow(tradeList.indexAt(tradeList.width / 2, tradeList.contentY + 1),
                                                      tradeList.atTop)
            }
            onMovementStarted: scroller.stopFollowing()
            onContentYChanged: {
                notePlace()
                reportView()
            }
            onHeightChanged: reportView()
            onCountChanged: if (!tradeList.placeCard) tradeList.keepPlace()
            onContentHeightChanged: {
                if (scroller.followedRow >= 0)
                    tradeList.positionViewAtIndex(scroller.followedRow, ListView.Beginning)
                reportView()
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

        // Cards that arrived above the reader's place, which stays where it is.
        UnseenTradesChip {
            objectName: "newTradesAboveChip"
            count: area.trades.unseen.aboveCount
            row: area.trades.unseen.newestAbove
            onShowRequested: tradeList.positionViewAtBeginning()
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: Theme.spacingMedium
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
