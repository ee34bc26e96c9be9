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

    // A card's screenshot was tapped: the page opens the viewer.
    signal screenshotTapped(string url, int thumbnailWidth)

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
            color: Material.color(Material.Grey, Material.Shade700)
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
            color: Material.color(Material.Grey, Material.Shade700)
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
                color: Material.color(Material.Red, Material.Shade700)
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
                onScreenshotTapped: (url, thumbnailWidth) => area.screenshotTapped(url, thumbnailWidth)
                // Tab brings the next card into view as it moves onto it.
                onScreenshotFocusedChanged: if (screenshotFocused) tradeList.positionViewAtIndex(index, ListView.Contain)
            }

            function reportView() {
                scroller.viewChanged(tradeList.indexAt(tradeList.width / 2, tradeList.contentY + tradeList.height - 1),
                                     tradeList.count, tradeList.contentHeight, tradeList.height)
            }
            onMovementStarted: scroller.stopFollowing()
            onContentYChanged: reportView()
            onHeightChanged: reportView()
            onContentHeightChanged: {
                if (scroller.followedRow >= 0)
                    tradeList.positionViewAtIndex(scroller.followedRow, ListView.Beginning)
                reportView()
            }
        }

        UnseenTradesChip {
            unseen: area.trades.unseen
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
