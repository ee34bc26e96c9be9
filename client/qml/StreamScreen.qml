pragma ComponentBehavior: Bound

import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The trade stream screen: its parts, and how they are wired to its state.
Page {
    id: page
    objectName: "streamScreen"

    required property ApiService apiService

    StreamScreenState {
        id: streamState
        apiService: page.apiService
        onLoggedOut: (page.ApplicationWindow.window as MyApp).replaceNamed("/")
        onDialogRequested: (dialog) => strategyDialog.openWith(dialog)
        onMessageBarRequested: (text) => messageBar.show(text)
    }

    // Alerts only disturb while the user looks at another window.
    Binding {
        target: streamState.alerts
        property: "window"
        value: page.Window.window
    }

    function openViewer(url, thumbnailWidth) {
        (page.ApplicationWindow.window as MyApp).push(viewerRoute, { imageUrl: url, thumbnailWidth: thumbnailWidth })
    }

    Component {
        id: viewerRoute
        ImageViewScreen {}
    }

    header: AppBar {
        RowLayout {
            anchors.fill: parent
            spacing: 0
            IconButton {
                objectName: "menuButton"
                iconName: "menu"
                tooltip: "Open navigation menu"
                iconColor: Material.toolTextColor
                onClicked: drawer.open()
            }
            AppBarTitle {
                objectName: "streamTitle"
                text: "Strumień transakcji"
            }
        }
    }

    StreamDrawer {
        id: drawer
        screenState: streamState
        height: page.ApplicationWindow.window ? page.ApplicationWindow.window.height : page.height
        // The drawer belongs to this screen: an edge drag over the viewer must not bring it out.
        interactive: page.StackView.status === StackView.Active
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        LiveFeedStrip {
            feed: streamState.liveFeed
            Layout.fillWidth: true
        }

        BusyIndicator {
            objectName: "strategiesSpinner"
            visible: streamState.strategies.loading
            running: visible
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 8
        }

        StrategySelector {
            screenState: streamState
            visible: !streamState.strategies.loading
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingSmall
            Layout.rightMargin: Theme.spacingSmall
            Layout.topMargin: Theme.spacingTiny
            Layout.bottomMargin: Theme.spacingTiny
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Each ended load of an empty first page says why the list is empty.
            BusyIndicator {
                objectName: "tradesSpinner"
                anchors.centerIn: parent
                visible: streamState.trades.count === 0
                         && streamState.tradesStatus === StreamScreenState.Loading
                running: visible
            }

            Label {
                objectName: "noTradesText"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                visible: streamState.trades.count === 0 && streamState.tradesStatus === StreamScreenState.Loaded
                text: "Brak transakcji"
                color: Material.secondaryTextColor
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Accessible.name: text
            }

            Label {
                objectName: "noStrategyText"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                visible: streamState.trades.count === 0
                         && streamState.tradesStatus === StreamScreenState.NoStrategy
                text: "Wybierz strategię z listy"
                color: Material.secondaryTextColor
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Accessible.name: text
            }

            ColumnLayout {
                objectName: "tradesFailed"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                visible: streamState.trades.count === 0 && streamState.tradesStatus === StreamScreenState.Failed
                spacing: 8

                Label {
                    objectName: "tradesFailedText"
                    Layout.fillWidth: true
                    text: "Nie udało się pobrać transakcji."
                    color: Material.color(Material.Red)
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    Accessible.name: text
                }
                RaisedButton {
                    objectName: "retryButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Spróbuj ponownie"
                    font.capitalization: Font.MixedCase
                    onClicked: streamState.fetchTrades()
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                }
            }

            ListView {
                id: tradeList
                objectName: "tradeList"
                anchors.fill: parent
                visible: streamState.trades.count > 0
                clip: true
                model: streamState.trades
                reuseItems: true
                ScrollBar.vertical: ScrollBar {}

                delegate: TradeCard {
                    width: tradeList.width
                    onScreenshotTapped: (url, thumbnailWidth) => page.openViewer(url, thumbnailWidth)
                    // Tab brings the next card into view as it moves onto it.
                    onScreenshotFocusedChanged: if (screenshotFocused) tradeList.positionViewAtIndex(index, ListView.Contain)
                }

                // Cards above the row grow as their screenshots arrive, which
                // pushes the row away; for a moment the list keeps it in place.
                property int followedRow: -1
                function showRow(row) {
                    tradeList.followedRow = row
                    tradeList.positionViewAtIndex(row, ListView.Beginning)
                    followTimer.restart()
                }
                Timer {
                    id: followTimer
                    interval: 1500
                    onTriggered: tradeList.followedRow = -1
                }
                onMovementStarted: tradeList.followedRow = -1

                // The last card on screen, for the count of cards added below it.
                function reportLastVisibleRow() {
                    let row = tradeList.indexAt(tradeList.width / 2, tradeList.contentY + tradeList.height - 1)
                    if (row < 0 && tradeList.contentHeight <= tradeList.height)
                        row = tradeList.count - 1
                    streamState.unseen.setLastVisibleRow(row)
                }
                onContentYChanged: reportLastVisibleRow()
                onHeightChanged: reportLastVisibleRow()
                onContentHeightChanged: {
                    if (tradeList.followedRow >= 0)
                        tradeList.positionViewAtIndex(tradeList.followedRow, ListView.Beginning)
                    reportLastVisibleRow()
                }
            }

            UnseenTradesChip {
                unseen: streamState.unseen
                onShowRequested: (row) => tradeList.showRow(row)
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
            }
        }

        RaisedButton {
            objectName: "loadMoreButton"
            visible: streamState.trades.count >= 10
            text: "Załaduj więcej"
            highlighted: true
            font.capitalization: Font.MixedCase
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 8
            onClicked: streamState.loadMoreTrades()
            Accessible.name: text
            Accessible.onPressAction: clicked()
        }
    }

    StrategyDialog {
        id: strategyDialog
    }

    MessageBar {
        id: messageBar
        // It speaks for this screen only, never over the viewer on top of it.
        active: page.StackView.status === StackView.Active
    }
}
