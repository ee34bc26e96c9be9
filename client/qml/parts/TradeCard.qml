import QtQuick
import QtQuick.Window
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// One trade: its screenshot, if any, over the position and the time.
Item {
    id: card
    objectName: "tradeRow" + card.index

    required property int index
    required property bool hasScreenshot
    required property string screenshotUrl
    required property string positionText
    required property string timestampText
    required property double arrivedAt
    // The trade's strategy, in the list of every strategy; empty otherwise.
    required property string strategyLabel
    required property bool edited
    // The day this card's trade belongs to, over the card, when it is not the day of the card above.
    required property string dayHeader
    // Trades between the card above and this one were not loaded: their row stands over this card.
    required property bool gapAbove
    // "Wczytaj" on that row.
    signal gapLoadRequested
    // One row: a thumbnail beside the position and the time.
    property bool compact: false

    // The keyboard's focus is on this card, and it shows.
    property bool focusShown: false

    // The screenshot was tapped, or pressed from the keyboard: the page opens the
    // viewer. thumbnailWidth is the width this card decoded it at, 0 while it
    // shows none: the viewer can show that version from the image cache at once.
    signal screenshotTapped(string url, int thumbnailWidth)
    function openScreenshot() {
        if (card.hasScreenshot)
            card.screenshotTapped(card.screenshotUrl, card.thumbnailWidth())
    }
    function thumbnailWidth() {
        return screenshot.status === Image.Ready ? screenshot.sourceSize.width : 0
    }
    // A click on the card: the keys go to it from then on.
    signal chosen
    // A right click or the menu key: the list offers what can be done with the
    // card, at that point of it.
    signal menuRequested(real x, real y)
    // Ctrl+C on the focused card.
    signal copyRequested

    // The card is one stop of Tab as a whole: Enter or Space opens its
    // screenshot, Ctrl+C copies its text, the menu key offers both.
    Keys.onPressed: (event) => {
        if (event.matches(StandardKey.Copy)) {
            event.accepted = true
            card.copyRequested()
        } else if (event.key === Qt.Key_Menu) {
            event.accepted = true
            card.menuRequested(cardPane.x + Theme.spacingLarge, cardPane.y + Theme.spacingLarge)
        } else if ([Qt.Key_Return, Qt.Key_Enter, Qt.Key_Space].includes(event.key)
                   && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
            event.accepted = true
            // A failed screenshot's own button: "Spróbuj ponownie".
            if (!event.isAutoRepeat && screenshot.status === Image.Error)
                shotRetry.retry()
            else if (!event.isAutoRepeat)
                card.openScreenshot()
        }
    }

    Accessible.role: Accessible.ListItem
    Accessible.name: card.timestampText.length > 0 ? card.positionText + ", " + card.timestampText : card.positionText
    Accessible.focusable: true
    Accessible.focused: card.activeFocus
    Accessible.ignored: card.pooled

    // What the labels over and under the card take, read from what decides
    // whether they show, not from their own height, which follows their text's
    // layout: bound to each other the two went round in a loop.
    readonly property real dayHeaderHeight: card.dayHeader !== "" ? dayLabel.implicitHeight : 0
    readonly property real endHeight: card.endOfList ? endLabel.implicitHeight : 0
    implicitHeight: card.gapSpace + card.dayHeaderHeight + cardPane.implicitHeight + 2 * Theme.spacingSmall
                    + card.endHeight
    // The last card of a list that holds every trade there is.
    property bool endOfList: false

    // A card the list keeps aside for reuse stays visible but is drawn nowhere;
    // it leaves the accessibility tree meanwhile, or a screen reader would read
    // old trades that are not on screen.
    property bool pooled: false
    ListView.onPooled: {
        pooled = true
        // Focus on a card drawn nowhere would take keys the user cannot see land.
        if (card.focus) {
            card.focus = false
            card.focusDropped()
        }
    }
    ListView.onReused: {
        pooled = false
        showArrival()
        card.placed()
    }
    // The card gave up the focus as the list kept it aside, and it shows a row again.
    signal focusDropped
    signal placed
    Component.onCompleted: {
        showArrival()
        card.placed()
    }

    // A card that arrived (or changed) while the list was open is tinted until
    // the user has had it on screen, in the active window, for a moment; then
    // the tint fades and the list counts it as seen.
    signal arrivalSeen()
    // On screen, in the active window, not covered by the viewer.
    property bool looking: false
    function showArrival() {
        arrivalFade.stop()
        arrivalHoldTimer.stop()
        card.arrivalTint = card.arrivedAt > 0 ? Theme.arrivalTintOpacity : 0
        if (card.arrivedAt > 0 && card.looking)
            arrivalHoldTimer.start()
    }
    onArrivedAtChanged: showArrival()
    onLookingChanged: {
        if (card.arrivedAt <= 0 || arrivalFade.running)
            return
        if (card.looking)
            arrivalHoldTimer.start()
        else
            arrivalHoldTimer.stop()
    }
    Timer {
        id: arrivalHoldTimer
        interval: card.arrivalHold
        onTriggered: arrivalFade.start()
    }
    SequentialAnimation {
        id: arrivalFade
        NumberAnimation { target: card; property: "arrivalTint"; to: 0; duration: card.arrivalFadeOut }
        ScriptAction { script: card.arrivalSeen() }
    }
    // The tint's opacity now.
    property real arrivalTint: 0
    // In ms: how long the card must be in sight before its tint fades, then how long that takes.
    readonly property int arrivalHold: 2000
    readonly property int arrivalFadeOut: 1000

    // The card's width in device pixels. It follows a resize once the resize
    // has paused, so dragging the window's edge does not decode the image anew
    // at every step.
    property int decodeWidth: Math.max(1, Math.round(cardPane.width * Screen.devicePixelRatio))
    Timer {
        id: resized
        interval: 250
        onTriggered: card.decodeWidth = Math.max(1, Math.round(cardPane.width * Screen.devicePixelRatio))
    }
    onWidthChanged: resized.restart()

    // No wider than reads well: in a wide window the cards stand in the middle.
    FocusRing {
        anchors.fill: cardPane
        visible: card.focusShown
        outset: Theme.focusRingOutset
    }

    // The height the row of the gap takes over the card, with its margin.
    readonly property real gapSpace: gapRow.visible ? gapRow.y + gapRow.height : 0
    TradeGapRow {
        id: gapRow
        visible: card.gapAbove
        x: cardPane.x
        y: Theme.spacingSmall
        width: cardPane.width
        pooled: card.pooled
        onLoadRequested: card.gapLoadRequested()
    }

    Label {
        id: dayLabel
        objectName: "dayHeader"
        textFormat: Text.PlainText
        visible: card.dayHeader !== ""
        y: card.gapSpace
        x: cardPane.x + Theme.spacingSmall
        width: cardPane.width - 2 * Theme.spacingSmall
        topPadding: Theme.spacingMedium
        bottomPadding: Theme.spacingTiny
        text: card.dayHeader
        font.bold: true
        font.pixelSize: Theme.fontSizeCaption
        color: Theme.secondaryText
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
        Accessible.ignored: card.pooled || !visible
    }

    Label {
        id: endLabel
        objectName: "endOfTradesText"
        textFormat: Text.PlainText
        visible: card.endOfList
        y: cardPane.y + cardPane.height + Theme.spacingSmall
        width: card.width
        topPadding: Theme.spacingSmall
        bottomPadding: Theme.spacingLarge
        text: "To już wszystkie transakcje."
        horizontalAlignment: Text.AlignHCenter
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        Accessible.name: text
        Accessible.ignored: card.pooled || !visible
    }

    Pane {
        id: cardPane
        objectName: "tradeCard" + card.index
        width: Math.min(card.width - 2 * Theme.spacingSmall, Theme.cardMaximumWidth)
        x: Math.round((card.width - width) / 2)
        y: card.gapSpace + card.dayHeaderHeight + Theme.spacingSmall
        padding: 0
        background: RaisedBackground {
            color: card.Material.dialogColor

            // Under the content, over the card's own colour.
            Rectangle {
                objectName: "arrivalTint"
                anchors.fill: parent
                radius: Theme.cornerRadius
                color: Theme.arrivalTint
                opacity: card.arrivalTint
                visible: opacity > 0
            }
        }

        Grid {
            id: cardContent
            width: parent.width
            columns: card.compact ? 2 : 1

            // Here, not on the card: the pane takes the clicks on it.
            TapHandler {
                onTapped: card.chosen()
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (eventPoint) => {
                    card.chosen()
                    const at = cardContent.mapToItem(card, eventPoint.position.x, eventPoint.position.y)
                    card.menuRequested(at.x, at.y)
                }
            }

            // The screenshot, or in a compact card the box it sits in: one size
            // for every row, with or without a screenshot, so that every text
            // starts at the same place.
            Item {
                id: shot
                objectName: "screenshotButton"
                visible: card.hasScreenshot || card.compact
                // Height over width, 0 until the image is known.
                readonly property real ratio: screenshot.implicitWidth > 0
                                              ? screenshot.implicitHeight / screenshot.implicitWidth : 0
                readonly property real fullWidth: Math.min(screenshot.implicitWidth, cardPane.width)
                readonly property real boxWidth: Math.min(Theme.compactThumbnailWidth,
                                                          cardPane.width * Theme.compactThumbnailWidthShare)
                width: card.compact ? shot.boxWidth
                       : screenshot.status === Image.Error ? errorFace.implicitWidth : shot.fullWidth
                height: card.compact ? Theme.compactThumbnailHeight
                        : screenshot.status === Image.Error ? errorFace.implicitHeight : width * shot.ratio

                // A failed load tries again by itself once, on request, and when the picture came elsewhere.
                ScreenshotRetry {
                    id: shotRetry
                    source: card.hasScreenshot ? card.screenshotUrl : ""
                    imageStatus: screenshot.status
                }

                Image {
                    id: screenshot
                    objectName: "screenshot"
                    // In the box, as large as fits, with its proportions.
                    anchors.centerIn: parent
                    width: !card.compact ? parent.width
                           : shot.ratio === 0 ? 0
                           : Math.min(shot.fullWidth, parent.width, parent.height / shot.ratio)
                    height: card.compact ? width * shot.ratio : parent.height
                    source: shotRetry.currentSource
                    // The item already has the image's proportions. Stretch, unlike
                    // the fitting modes, also keeps Qt from enlarging a screenshot
                    // narrower than sourceSize.
                    fillMode: Image.Stretch
                    asynchronous: true
                    cache: true
                    visible: status === Image.Ready
                    // Decoded no wider than the card shows it: a huge screenshot
                    // would otherwise take its full size in memory for a thumbnail.
                    sourceSize.width: card.decodeWidth
                }
                Row {
                    id: errorFace
                    anchors.centerIn: card.compact ? parent : undefined
                    visible: screenshot.status === Image.Error
                    spacing: Theme.spacingTiny
                    MaterialIcon {
                        id: errorIcon
                        objectName: "screenshotError"
                        name: "error"
                        size: Theme.iconSize
                        width: Theme.iconTouchSize
                        height: Theme.iconTouchSize
                    }
                    TextButton {
                        objectName: "screenshotRetryButton"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Spróbuj ponownie"
                        // The keys reach it through the card: Enter or Space on a card whose screenshot failed.
                        focusPolicy: Qt.NoFocus
                        onClicked: shotRetry.retry()
                        Accessible.ignored: card.pooled || !errorFace.visible
                    }
                }
                TapHandler {
                    enabled: card.hasScreenshot
                    onTapped: card.openScreenshot()
                }

                // The keys reach it through the card, which takes the focus.
                Accessible.role: Accessible.Button
                Accessible.name: "Zrzut ekranu"
                Accessible.onPressAction: card.openScreenshot()
                Accessible.ignored: card.pooled || !card.hasScreenshot
            }

            Column {
                objectName: "cardText"
                padding: Theme.spacingSmall
                spacing: Theme.spacingTiny
                width: card.compact && shot.visible ? parent.width - shot.width : parent.width
                Label {
                    objectName: "strategyLabelText"
                    textFormat: Text.PlainText
                    visible: card.strategyLabel !== ""
                    width: parent.width - 2 * Theme.spacingSmall
                    text: card.strategyLabel
                    color: Material.accentColor
                    font.pixelSize: Theme.fontSizeCaption
                    font.bold: true
                    elide: Text.ElideRight
                    Accessible.name: text
                    Accessible.ignored: card.pooled
                }
                Label {
                    id: positionLabel
                    objectName: "positionText"
                    textFormat: Text.PlainText
                    width: parent.width - 2 * Theme.spacingSmall
                    text: card.positionText
                    font.bold: true
                    font.pixelSize: Theme.fontSizeSubtitle
                    wrapMode: Text.Wrap
                    // A compact card stays one row high; what it cuts shows whole
                    // over it, under the pointer or the keyboard's focus.
                    maximumLineCount: card.compact ? 2 : 1000000
                    elide: Text.ElideRight
                    Accessible.name: text
                    Accessible.ignored: card.pooled

                    HoverHandler {
                        id: positionHover
                    }
                    PlainToolTip {
                        visible: positionLabel.truncated && (positionHover.hovered || card.focusShown)
                        text: card.positionText
                    }
                }
                Flow {
                    width: parent.width - 2 * Theme.spacingSmall
                    spacing: Theme.spacingSmall
                    Label {
                        objectName: "timestampText"
                        textFormat: Text.PlainText
                        width: Math.min(implicitWidth, parent.width)
                        text: card.timestampText
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Accessible.name: text
                        Accessible.ignored: card.pooled
                    }
                    // The backend changed this trade while the list was open.
                    Label {
                        objectName: "editedMark"
                        textFormat: Text.PlainText
                        visible: card.edited
                        text: "edytowano"
                        font.italic: true
                        color: Theme.secondaryText
                        Accessible.name: text
                        Accessible.ignored: card.pooled || !visible
                    }
                }
            }
        }
    }
}
