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

    // The list's paging keys work wherever the focus is on the page, unless
    // the control there uses them itself.
    Keys.onPressed: (event) => { if (tradeList.pageKey(event.key)) event.accepted = true }

    StreamScreenState {
        id: streamState
        apiService: page.apiService
        onLoggedOut: (page.ApplicationWindow.window as MyApp).replaceNamed("/")
        onDialogRequested: (dialog) => strategyDialog.openWith(dialog)
        onActionFailed: (text) => messageBar.show(text)
        onActionSucceeded: (text) => messageBar.show(text)
    }

    // "Załaduj więcej" always answers: at the end of the data, and when the page failed.
    Connections {
        target: streamState.trades
        function onNoMoreTrades() { messageBar.show("Brak dalszych transakcji.") }
        function onMoreTradesFailed(reason: string) {
            messageBar.show("Nie udało się załadować dalszych transakcji: " + reason)
        }
    }

    // Alerts only disturb while the user looks at another window.
    Binding {
        target: streamState.alerts
        property: "window"
        value: page.Window.window
    }

    // Closing this window may only hide it, into the notification area.
    Binding {
        target: streamState.background
        property: "window"
        value: page.Window.window
    }
    // The icon's menu in the window's theme.
    Binding {
        target: streamState.background
        property: "dark"
        value: Theme.dark
    }

    // The strategies and the open list, read again, wherever the focus is on
    // this screen: a window shortcut would not fire while an open popup (the
    // selector's list, the drawer, a card's menu) holds the keys.
    Shortcut {
        sequence: "F5"
        context: Qt.ApplicationShortcut
        enabled: page.StackView.status === StackView.Active && page.Window.active
        onActivated: streamState.refresh()
    }

    // A second click that comes before the page change (a double click, or a
    // click delivered twice) opens no second viewer over the first.
    function openViewer(url, thumbnailWidth) {
        if (page.StackView.status !== StackView.Active)
            return
        (page.ApplicationWindow.window as MyApp).push(viewerRoute, { imageUrl: url, thumbnailWidth: thumbnailWidth })
    }
    // The viewer on a card's screenshot steps through the list from there, and
    // on closing brings the card of the last picture it showed into view.
    function openViewerAt(row, url, thumbnailWidth) {
        if (page.StackView.status !== StackView.Active)
            return
        const viewer = (page.ApplicationWindow.window as MyApp).push(viewerRoute, {
            imageUrl: url, thumbnailWidth: thumbnailWidth, trades: streamState.trades, row: row
        }) as ImageViewScreen
        viewer.closed.connect((closedRow) => tradeList.showRow(closedRow))
        viewer.closedSaying.connect((text) => messageBar.show(text))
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
                id: menuButton
                objectName: "menuButton"
                iconName: "menu"
                tooltip: "Open navigation menu"
                iconColor: Material.toolTextColor
                onClicked: visualFocus ? drawer.openFromKeyboard() : drawer.open()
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
        opener: menuButton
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
            Layout.margins: Theme.spacingSmall
        }

        StrategySelector {
            screenState: streamState
            onListKeyPressed: (key) => tradeList.pageKey(key)
            visible: !streamState.strategies.loading
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingSmall
            Layout.rightMargin: Theme.spacingSmall
            Layout.topMargin: Theme.spacingTiny
            Layout.bottomMargin: Theme.spacingTiny
        }

        TradeList {
            id: tradeList
            trades: streamState.trades
            compact: streamState.compactCards
            watched: page.Window.active && page.StackView.status === StackView.Active
            onScreenshotTapped: (url, thumbnailWidth, row) => page.openViewerAt(row, url, thumbnailWidth)
            // As "Kopiuj obraz" says it in the viewer.
            onDescriptionCopied: messageBar.show("Skopiowano opis.")
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        // The message bar lies over the window's bottom edge: while it shows, what
        // it would cover ("Załaduj więcej", the chip) moves up above it.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: messageBar.visible ? messageBar.height : 0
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
