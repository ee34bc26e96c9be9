import QtQuick
import QtQuick.Window
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// One trade: its screenshot, if any, over the position and the time.
Item {
    id: card

    required property int index
    required property bool hasScreenshot
    required property string screenshotUrl
    required property string positionText
    required property string timestampText
    required property double arrivedAt
    // One row: a thumbnail beside the position and the time.
    property bool compact: false

    // The screenshot was tapped, or pressed from the keyboard: the page opens the
    // viewer. thumbnailWidth is the width this card decoded it at, 0 while it
    // shows none: the viewer can show that version from the image cache at once.
    signal screenshotTapped(string url, int thumbnailWidth)
    function openScreenshot() {
        card.screenshotTapped(card.screenshotUrl, screenshot.status === Image.Ready ? screenshot.sourceSize.width : 0)
    }
    readonly property bool screenshotFocused: shot.activeFocus

    implicitHeight: cardPane.implicitHeight + 2 * Theme.spacingSmall

    // A card the list keeps aside for reuse stays visible but is drawn nowhere;
    // it leaves the accessibility tree meanwhile, or a screen reader would read
    // old trades that are not on screen.
    property bool pooled: false
    ListView.onPooled: {
        pooled = true
        // Focus on a card drawn nowhere would take keys the user cannot see land.
        if (shot.activeFocus)
            shot.focus = false
    }
    ListView.onReused: {
        pooled = false
        showArrival()
    }

    // A card that arrived while the list was open is tinted for a moment, so
    // the eye finds it, then the tint fades; one made later for an older
    // arrival shows what is left of it.
    function showArrival() {
        const age = Date.now() - card.arrivedAt
        arrivalFade.stop()
        if (card.arrivedAt <= 0 || age >= card.arrivalHold + card.arrivalFadeOut) {
            card.arrivalTint = 0
            return
        }
        arrivalPause.duration = Math.max(0, card.arrivalHold - age)
        arrivalFade.start()
    }
    onArrivedAtChanged: showArrival()
    Component.onCompleted: showArrival()
    SequentialAnimation {
        id: arrivalFade
        PropertyAction { target: card; property: "arrivalTint"; value: Theme.arrivalTintOpacity }
        PauseAnimation { id: arrivalPause }
        NumberAnimation { target: card; property: "arrivalTint"; to: 0; duration: card.arrivalFadeOut }
    }
    // The tint's opacity now.
    property real arrivalTint: 0
    // In ms: how long the tint stays whole, then how long it takes to fade.
    readonly property int arrivalHold: 2000
    readonly property int arrivalFadeOut: 1000

    // The card's width in device pixels. It follows a resize once the resize
    // has paused, so dragging the window's edge does not decode the image anew
    // at every step.
    property int decodeWidth: Math.max(1, Math.round((card.width - 2 * Theme.spacingSmall) * Screen.devicePixelRatio))
    Timer {
        id: resized
        interval: 250
        onTriggered: card.decodeWidth = Math.max(1, Math.round(cardPane.width * Screen.devicePixelRatio))
    }
    onWidthChanged: resized.restart()

    Pane {
        id: cardPane
        objectName: "tradeCard" + card.index
        x: Theme.spacingSmall
        y: Theme.spacingSmall
        width: card.width - 2 * Theme.spacingSmall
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
            width: parent.width
            columns: card.compact ? 2 : 1

            Item {
                id: shot
                objectName: "screenshotButton"
                visible: card.hasScreenshot
                // Height over width, 0 until the image is known.
                readonly property real ratio: screenshot.implicitWidth > 0
                                              ? screenshot.implicitHeight / screenshot.implicitWidth : 0
                readonly property real fullWidth: Math.min(screenshot.implicitWidth, cardPane.width)
                width: screenshot.status === Image.Error ? errorIcon.width
                       : !card.compact || shot.ratio === 0 ? shot.fullWidth
                       : Math.min(shot.fullWidth, Theme.compactThumbnailHeight / shot.ratio,
                                  cardPane.width * Theme.compactThumbnailWidthShare)
                height: screenshot.status === Image.Error ? errorIcon.height : width * shot.ratio

                Image {
                    id: screenshot
                    objectName: "screenshot"
                    anchors.fill: parent
                    source: card.hasScreenshot ? card.screenshotUrl : ""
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
                MaterialIcon {
                    id: errorIcon
                    objectName: "screenshotError"
                    visible: screenshot.status === Image.Error
                    name: "error"
                    size: Theme.iconSize
                    width: Theme.iconTouchSize
                    height: Theme.iconTouchSize
                }
                TapHandler {
                    onTapped: card.openScreenshot()
                }

                // A keyboard user reaches the screenshot with Tab and opens it as a button.
                // Only a card on screen: a pooled one stays visible, but is drawn nowhere.
                activeFocusOnTab: visible && !card.pooled
                Keys.onReturnPressed: card.openScreenshot()
                Keys.onEnterPressed: card.openScreenshot()
                Keys.onSpacePressed: card.openScreenshot()
                Accessible.role: Accessible.Button
                Accessible.name: "Zrzut ekranu"
                Accessible.focusable: true
                Accessible.focused: activeFocus
                Accessible.onPressAction: card.openScreenshot()
                Accessible.ignored: card.pooled

                Rectangle {
                    objectName: "screenshotFocusFrame"
                    anchors.fill: parent
                    visible: shot.activeFocus
                    color: Theme.transparent
                    border.width: Theme.focusFrameWidth
                    border.color: Material.accentColor
                }
            }

            Column {
                padding: Theme.spacingSmall
                spacing: Theme.spacingTiny
                width: card.compact && shot.visible ? parent.width - shot.width : parent.width
                Label {
                    objectName: "positionText"
                    width: parent.width - 2 * Theme.spacingSmall
                    text: card.positionText
                    font.bold: true
                    font.pixelSize: Theme.fontSizeSubtitle
                    wrapMode: Text.Wrap
                    // A compact card stays one row high.
                    maximumLineCount: card.compact ? 2 : 1000000
                    elide: Text.ElideRight
                    Accessible.name: text
                    Accessible.ignored: card.pooled
                }
                Label {
                    objectName: "timestampText"
                    width: parent.width - 2 * Theme.spacingSmall
                    text: card.timestampText
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    Accessible.name: text
                    Accessible.ignored: card.pooled
                }
            }
        }
    }
}
