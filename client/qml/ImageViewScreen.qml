import QtQuick
import QtQuick.Window
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts

// One screenshot in the window, zoomable and pannable, with its trade's
// caption; steps through the list's screenshots. Every scale and position
// comes from the ImageViewport, every step from the ImageViewScreenState;
// this page only binds and forwards input.
Page {
    id: screen
    objectName: "imageViewScreen"

    property string imageUrl
    // The width the card decoded this screenshot at, 0 when it came from no
    // card on screen. That version still sits in the image cache, so the view
    // shows it at once while a sharper one is decoded.
    property int thumbnailWidth: 0
    // The list it steps through, and the row it was opened on; without them
    // it shows imageUrl alone.
    property TradeListModel trades: null
    property int row: -1

    // The viewer has closed on the trade at row (-1: none of the list's).
    signal closed(int row)
    // It closed with something to tell, which the screen underneath shows.
    signal closedSaying(string text)

    title: "ScreenShot"

    // Keys act for the page on top, and not while the save dialog takes them.
    readonly property bool keysActive: screen.StackView.status === StackView.Active && !saveDialog.visible
                                       && !replaceDialog.visible
    readonly property bool pictureReady: loader.status === ScreenshotLoader.Ready

    ImageViewScreenState {
        id: viewState
        objectName: "imageViewState"
        trades: screen.trades
        startUrl: screen.imageUrl
        startRow: screen.row
        onStepped: {
            // The card's thumbnail belongs to the picture the viewer opened on.
            screen.thumbnailWidth = 0
            viewport.resetToContained()
        }
        onLastReached: messageBar.show("To już ostatni zrzut.")
        onFirstReached: messageBar.show("To już pierwszy zrzut.")
        onPageFailed: (reason) => messageBar.show("Nie udało się załadować dalszych transakcji: " + reason)
        // A deleted trade's picture is not left on show as if it were still there.
        onShownTradeDeleted: (stepped) => {
            if (stepped)
                messageBar.show("Ta transakcja została usunięta.")
            else
                screen.closeSaying("Ta transakcja została usunięta.")
        }
    }

    function save() {
        if (!screen.pictureReady)
            return
        saveDialog.currentFolder = loader.saveFolder
        saveDialog.selectedFile = loader.saveSuggestion
        saveDialog.open()
    }
    function copy() {
        if (screen.pictureReady)
            loader.copyImage()
    }

    header: AppBar {
        objectName: "imageViewAppBar"
        RowLayout {
            anchors.fill: parent
            spacing: 0

            IconButton {
                objectName: "backButton"
                iconName: "arrow_back"
                tooltip: "Back"
                onClicked: screen.close()
            }
            AppBarTitle {
                objectName: "imageViewTitle"
                text: screen.title
            }
            IconButton {
                objectName: "saveImageButton"
                iconName: "save"
                tooltip: "Zapisz obraz"
                enabled: screen.pictureReady
                onClicked: screen.save()
            }
            IconButton {
                objectName: "copyImageButton"
                iconName: "content_copy"
                tooltip: "Kopiuj obraz"
                enabled: screen.pictureReady
                onClicked: screen.copy()
            }
        }
    }

    background: Rectangle {
        color: Theme.viewerBackground
    }

    function close() {
        // Only the page on top may close, so a key repeat during the
        // transition cannot take the screen underneath with it.
        if (StackView.status !== StackView.Active)
            return
        const row = viewState.row
        ;(ApplicationWindow.window as MyApp).pop()
        // The list shows again: it brings the last picture's card into view.
        screen.closed(row)
    }
    function closeSaying(text) {
        if (StackView.status !== StackView.Active)
            return
        screen.close()
        screen.closedSaying(text)
    }

    // The picture has the whole page below the app bar: the caption and the
    // edge buttons lie over it, so its scales are measured over all of it.
    Item {
        anchors.fill: parent

        Item {
            id: view
            objectName: "imageView"
            anchors.fill: parent
            clip: true

            readonly property bool shown: loader.status === ScreenshotLoader.Ready && image.status === Image.Ready
            readonly property bool loading: loader.status === ScreenshotLoader.Loading || image.status === Image.Loading
            readonly property bool failed: !shown && !loading
            // The card's picture stands in while the screenshot loads, and stays
            // when it cannot be had: less sharp, but the picture the user opened.
            readonly property bool thumbnailShown: !shown && thumbnail.status === Image.Ready
            readonly property bool thumbnailLoading: !shown && thumbnail.status === Image.Loading

            // A screen's worth of pixels first; the whole screenshot only once the
            // view is zoomed in past what that version holds.
            ScreenshotLoader {
                id: loader
                objectName: "screenshotLoader"
                source: viewState.imageUrl
                // Attached properties of the view: the loader itself is no item.
                previewLimit: Qt.size(Math.ceil(Math.max(view.Screen.width, view.Window.width) * view.Screen.devicePixelRatio),
                                      Math.ceil(Math.max(view.Screen.height, view.Window.height) * view.Screen.devicePixelRatio))
                detailWanted: view.shown && viewport.scale * view.Screen.devicePixelRatio > loader.previewScale * 1.001
                visibleArea: Qt.rect(-viewport.contentX / viewport.scale, -viewport.contentY / viewport.scale,
                                     view.width / viewport.scale, view.height / viewport.scale)
                detailScale: viewport.scale * view.Screen.devicePixelRatio
                strategyName: viewState.strategyName
                tradeTime: viewState.timestampText
                onSaved: (fileName) => messageBar.show("Zapisano: " + fileName)
                onSaveFailed: (message) => messageBar.show(message)
                onReplaceWanted: (file, question) => replaceDialog.ask(file, question)
                onCopied: messageBar.show("Skopiowano obraz.")
                onCopyFailed: messageBar.show("Nie udało się skopiować obrazu.")
            }
            // The neighbours, decoded ahead at the same size: a step shows them at once.
            ScreenshotLoader {
                objectName: "previousLoader"
                source: viewState.previousUrl
                previewLimit: loader.previewLimit
            }
            ScreenshotLoader {
                objectName: "nextLoader"
                source: viewState.nextUrl
                previewLimit: loader.previewLimit
            }

            ImageViewport {
                id: viewport
                objectName: "imageViewport"
                viewSize: Qt.size(view.width, view.height)
                // The thumbnail has the screenshot's proportions, so it sits where
                // the sharper version will.
                imageSize: view.shown ? loader.imageSize
                           : view.thumbnailShown ? Qt.size(thumbnail.implicitWidth, thumbnail.implicitHeight)
                           : Qt.size(0, 0)
            }

            Image {
                id: thumbnail
                objectName: "imageViewThumbnail"
                // Only asked for while it can be a hit in the cache, and let go
                // once the sharper version is up.
                source: screen.thumbnailWidth > 0 && !view.shown ? screen.imageUrl : ""
                sourceSize.width: screen.thumbnailWidth
                asynchronous: true
                cache: true
                visible: view.thumbnailShown
                x: viewport.contentX
                y: viewport.contentY
                width: viewport.contentWidth
                height: viewport.contentHeight
                fillMode: Image.Stretch
                Accessible.role: Accessible.Graphic
                Accessible.name: screen.title
            }

            Image {
                id: image
                objectName: "imageViewImage"
                source: loader.previewUrl
                cache: false
                // Under a detail that shows only a part of the screenshot, it shows the rest.
                visible: view.shown && !(detail.status === Image.Ready && loader.detailCoversView)
                x: viewport.contentX
                y: viewport.contentY
                width: viewport.contentWidth
                height: viewport.contentHeight
                fillMode: Image.Stretch
                smooth: false
                mipmap: false
                Accessible.role: Accessible.Graphic
                Accessible.name: screen.title
            }

            Image {
                id: detail
                objectName: "imageViewDetail"
                source: loader.detailUrl
                cache: false
                visible: view.shown && status === Image.Ready
                x: viewport.contentX + loader.detailRect.x * viewport.scale
                y: viewport.contentY + loader.detailRect.y * viewport.scale
                width: loader.detailRect.width * viewport.scale
                height: loader.detailRect.height * viewport.scale
                fillMode: Image.Stretch
                smooth: false
                mipmap: false
                Accessible.role: Accessible.Graphic
                Accessible.name: screen.title
            }

            BusyIndicator {
                objectName: "imageViewSpinner"
                anchors.centerIn: parent
                running: view.loading && !view.thumbnailShown
                visible: running
            }

            MaterialIcon {
                objectName: "imageViewError"
                anchors.centerIn: parent
                name: "error"
                size: Theme.iconSizeLarge
                color: Theme.viewerError
                // Only when there is no picture at all to show.
                visible: view.failed && !view.thumbnailShown && !view.thumbnailLoading
            }

            DragHandler {
                id: dragHandler
                objectName: "imageViewDrag"
                target: null
                enabled: view.shown
                property vector2d applied: Qt.vector2d(0, 0)
                onActiveChanged: applied = Qt.vector2d(0, 0)
                onTranslationChanged: {
                    if (!active)
                        return
                    viewport.panBy(activeTranslation.x - applied.x, activeTranslation.y - applied.y)
                    applied = activeTranslation
                }
            }

            PinchHandler {
                id: pinchHandler
                target: null
                enabled: view.shown
                property real appliedScale: 1
                property point appliedCentroid
                onActiveChanged: {
                    appliedScale = 1
                    appliedCentroid = centroid.position
                }
                onUpdated: {
                    if (!active)
                        return
                    viewport.panBy(centroid.position.x - appliedCentroid.x, centroid.position.y - appliedCentroid.y)
                    viewport.zoomBy(activeScale / appliedScale, centroid.position)
                    appliedScale = activeScale
                    appliedCentroid = centroid.position
                }
            }

            WheelHandler {
                target: null
                enabled: view.shown
                // One notch of an ordinary wheel (120) zooms by a fourth of a doubling.
                onWheel: (event) => viewport.zoomBy(Math.pow(2, event.angleDelta.y / 480), Qt.point(event.x, event.y))
            }

            TapHandler {
                id: tapHandler
                enabled: view.shown
                onDoubleTapped: viewport.cycleScale(tapHandler.point.position)
            }

            HoverHandler {
                id: hover
            }
            // Both show together: while the pointer is over the picture, or either has the focus.
            readonly property bool edgeButtonsRevealed: hover.hovered || previousButton.activeFocus || nextButton.activeFocus

            EdgeButton {
                id: previousButton
                objectName: "previousShotButton"
                visible: viewState.captioned
                iconName: "chevron_left"
                tooltip: "Poprzedni zrzut"
                revealed: view.edgeButtonsRevealed
                enabled: viewState.hasPrevious
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                onClicked: viewState.showPrevious()
            }
            EdgeButton {
                id: nextButton
                objectName: "nextShotButton"
                visible: viewState.captioned
                iconName: "chevron_right"
                tooltip: "Następny zrzut"
                revealed: view.edgeButtonsRevealed
                enabled: viewState.hasNext
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                onClicked: viewState.showNext()
            }
            BusyIndicator {
                objectName: "nextPageSpinner"
                running: viewState.waitingForPage
                visible: running
                anchors.centerIn: nextButton
            }
        }

        // Over the picture's bottom edge, above the caption.
        Rectangle {
            objectName: "imageViewFailedBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: caption.visible ? caption.top : captionFloor.top
            height: failedRow.implicitHeight + 2 * Theme.spacingSmall
            visible: view.failed && view.thumbnailShown
            color: Material.dialogColor

            RowLayout {
                id: failedRow
                anchors.fill: parent
                anchors.leftMargin: Theme.spacingLarge
                anchors.rightMargin: Theme.spacingSmall
                spacing: Theme.spacingMedium

                Label {
                    objectName: "imageViewFailedText"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: "Nie udało się pobrać pełnego obrazu."
                    wrapMode: Text.Wrap
                    Accessible.name: text
                }
                RaisedButton {
                    objectName: "imageViewRetryButton"
                    text: "Spróbuj ponownie"
                    font.capitalization: Font.MixedCase
                    onClicked: loader.retry()
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                }
            }
        }

        ScreenshotCaption {
            id: caption
            objectName: "imageViewCaption"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: captionFloor.top
            visible: viewState.captioned
            positionText: viewState.positionText
            timestampText: viewState.timestampText
            strategyLabel: viewState.strategyLabel
        }

        // The message bar lies over the window's bottom edge: while it shows,
        // the caption moves up above it.
        Item {
            id: captionFloor
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: messageBar.visible ? messageBar.height : 0
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "saveDialog"
        title: "Zapisz obraz"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Zapisz"
        rejectLabel: "Anuluj"
        // The client asks itself, in Polish, on every platform, and only once.
        // qmllint disable
        // The tooling's type information lacks the dialog's options.
        options: FileDialog.DontConfirmOverwrite
        // qmllint enable
        onAccepted: loader.saveTo(saveDialog.selectedFile)
        // A native dialog is a window of its own: once it closes, the viewer's
        // window takes the keyboard back, so that the next Ctrl+S works at once.
        onVisibleChanged: {
            if (visible)
                return
            const window = screen.Window.window
            if (window)
                window.requestActivate()
            screen.forceActiveFocus()
        }
    }

    ReplaceFileDialog {
        id: replaceDialog
        onReplaceAccepted: (file) => loader.replace(file)
    }

    MessageBar {
        id: messageBar
        objectName: "imageViewMessageBar"
        active: screen.StackView.status === StackView.Active
    }

    Shortcut {
        sequences: ["Right", "PgDown"]
        enabled: screen.keysActive
        onActivated: viewState.showNext()
    }
    Shortcut {
        sequences: ["Left", "PgUp"]
        enabled: screen.keysActive
        onActivated: viewState.showPrevious()
    }
    Shortcut {
        sequences: ["+", "=", "Ctrl++", "Ctrl+="]
        enabled: view.shown && screen.keysActive
        onActivated: viewport.zoomIn()
    }
    Shortcut {
        sequences: ["-", "Ctrl+-"]
        enabled: view.shown && screen.keysActive
        onActivated: viewport.zoomOut()
    }
    Shortcut {
        sequences: ["0", "Ctrl+0"]
        enabled: view.shown && screen.keysActive
        onActivated: viewport.resetToContained()
    }
    Shortcut {
        sequence: "Ctrl+S"
        enabled: screen.pictureReady && screen.keysActive
        onActivated: screen.save()
    }
    Shortcut {
        sequence: "Ctrl+C"
        enabled: screen.pictureReady && screen.keysActive
        onActivated: screen.copy()
    }
    Shortcut {
        sequences: ["Esc", "Backspace"]
        enabled: screen.keysActive
        onActivated: screen.close()
    }
}
