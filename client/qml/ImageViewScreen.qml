import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// One screenshot alone in the window, zoomable and pannable. Every scale and
// position comes from the ImageViewport; this page only binds and forwards input.
Page {
    id: screen
    objectName: "imageViewScreen"

    property string imageUrl

    title: "ScreenShot"

    header: ToolBar {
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
            Label {
                objectName: "imageViewTitle"
                text: screen.title
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Label.ElideRight
                verticalAlignment: Qt.AlignVCenter
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Accessible.name: text
            }
        }
    }

    background: Rectangle {
        color: "black"
    }

    function close() {
        // Only the page on top may close, so a key repeat during the
        // transition cannot take the screen underneath with it.
        if (StackView.status === StackView.Active)
            (ApplicationWindow.window as MyApp).pop()
    }

    Item {
        id: view
        objectName: "imageView"
        anchors.fill: parent
        clip: true

        readonly property bool shown: image.status === Image.Ready
        readonly property bool loading: image.status === Image.Loading
        readonly property bool failed: !shown && !loading

        ImageViewport {
            id: viewport
            objectName: "imageViewport"
            viewSize: Qt.size(view.width, view.height)
            imageSize: view.shown ? image.sourceSize : Qt.size(0, 0)
        }

        Image {
            id: image
            objectName: "imageViewImage"
            source: screen.imageUrl
            visible: view.shown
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

        BusyIndicator {
            objectName: "imageViewSpinner"
            anchors.centerIn: parent
            running: view.loading
            visible: running
        }

        MaterialIcon {
            objectName: "imageViewError"
            anchors.centerIn: parent
            name: "error"
            size: 50
            color: "red"
            visible: view.failed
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
    }

    Shortcut {
        sequences: ["Ctrl++", "Ctrl+="]
        enabled: view.shown && screen.StackView.status === StackView.Active
        onActivated: viewport.zoomByAtCentre(1.25)
    }
    Shortcut {
        sequence: "Ctrl+-"
        enabled: view.shown && screen.StackView.status === StackView.Active
        onActivated: viewport.zoomByAtCentre(0.8)
    }
    Shortcut {
        sequence: "Ctrl+0"
        enabled: view.shown && screen.StackView.status === StackView.Active
        onActivated: viewport.resetToContained()
    }
    Shortcut {
        sequence: "Esc"
        enabled: screen.StackView.status === StackView.Active
        onActivated: screen.close()
    }
}
