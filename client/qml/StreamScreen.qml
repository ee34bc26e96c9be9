import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Page {
    id: page
    objectName: "streamScreen"

    required property ApiService apiService

    StreamScreenState {
        id: screenState
        apiService: page.apiService
        onLoggedOut: page.ApplicationWindow.window.replaceNamed("/")
        onDialogRequested: (dialog) => {
            strategyDialog.dialogState = dialog
            strategyDialog.open()
        }
        onMessageBarRequested: (text) => messageBar.show(text)
    }

    function openViewer(url) {
        page.ApplicationWindow.window.push(viewerRoute, { imageUrl: url })
    }

    Component {
        id: viewerRoute
        ImageViewScreen {}
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            spacing: 0
            IconButton {
                objectName: "menuButton"
                iconName: "menu"
                tooltip: "Open navigation menu"
                iconColor: "white"
                onClicked: drawer.open()
            }
            Label {
                objectName: "streamTitle"
                Layout.fillWidth: true
                leftPadding: 16
                text: "Strumień transakcji"
                font.pixelSize: 20
                font.weight: Font.Medium
                color: "white"
                elide: Text.ElideRight
            }
        }
    }

    Drawer {
        id: drawer
        objectName: "drawer"
        width: 304
        height: page.ApplicationWindow.window ? page.ApplicationWindow.window.height : page.height
        padding: 0

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                objectName: "drawerHeader"
                Layout.fillWidth: true
                Layout.preferredHeight: 176
                color: Material.color(Material.Blue)

                BusyIndicator {
                    objectName: "usernameSpinner"
                    anchors.centerIn: parent
                    visible: !screenState.hasUsername
                    running: visible
                    Material.accent: "white"
                }

                ColumnLayout {
                    visible: screenState.hasUsername
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    MaterialIcon {
                        name: "account_circle"
                        size: 64
                        color: "white"
                    }
                    Label {
                        objectName: "drawerUsername"
                        text: screenState.username
                        font.pixelSize: 20
                        color: "white"
                        Accessible.name: text
                    }
                }
            }

            ItemDelegate {
                objectName: "logoutEntry"
                Layout.fillWidth: true
                text: "Wyloguj się"
                leftPadding: 16
                contentItem: RowLayout {
                    spacing: 32
                    MaterialIcon { name: "logout"; color: Material.foreground; opacity: 0.7 }
                    Label { text: "Wyloguj się"; Layout.fillWidth: true; font.pixelSize: 15 }
                }
                onClicked: {
                    drawer.close()
                    screenState._onLogout()
                }
                Accessible.name: text
                Accessible.onPressAction: clicked()
            }

            Item { Layout.fillHeight: true }
        }
    }

    // The label of a strategy entry, with the owner's share and delete buttons.
    component StrategyEntry: RowLayout {
        id: entry
        property string label
        property bool own
        property int strategyIndex
        signal buttonPressed
        spacing: 0
        Label {
            Layout.fillWidth: true
            text: entry.label
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        IconButton {
            objectName: "shareButton"
            visible: entry.own
            iconName: "share"
            tooltip: "Udostępnij"
            onClicked: {
                entry.buttonPressed()
                screenState._showShareStrategyDialog(entry.strategyIndex)
            }
        }
        IconButton {
            objectName: "deleteButton"
            visible: entry.own
            iconName: "delete"
            tooltip: "Usuń"
            onClicked: {
                entry.buttonPressed()
                screenState._confirmDeleteStrategy(entry.strategyIndex)
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        BusyIndicator {
            objectName: "strategiesSpinner"
            visible: screenState.isLoadingStrategies
            running: visible
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 8
        }

        ComboBox {
            id: selector
            objectName: "strategySelector"
            visible: !screenState.isLoadingStrategies
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            implicitHeight: 56
            enabled: screenState.strategyEntries.length > 0
            model: screenState.strategyEntries
            currentIndex: screenState.selectedIndex
            textRole: "label"
            displayText: screenState.hasSelection ? screenState.selectedLabel : "Wybierz strategię"
            Accessible.name: displayText

            contentItem: Item {
                implicitHeight: 48
                Label {
                    objectName: "selectorHint"
                    visible: !screenState.hasSelection
                    anchors.fill: parent
                    leftPadding: 16
                    text: "Wybierz strategię"
                    color: Material.hintTextColor
                    verticalAlignment: Text.AlignVCenter
                }
                StrategyEntry {
                    objectName: "selectedEntry"
                    visible: screenState.hasSelection
                    anchors.fill: parent
                    // Where the same label sits in the open list, so it does not jump.
                    anchors.leftMargin: 16
                    label: screenState.selectedLabel
                    own: screenState.selectedIsOwn
                    strategyIndex: -1
                }
            }

            delegate: ItemDelegate {
                id: option
                required property var modelData
                required property int index
                objectName: "strategyOption" + index
                width: selector.width
                // Every entry as tall as one with buttons, so the list reads evenly.
                implicitHeight: 56
                topPadding: 4
                bottomPadding: 4
                highlighted: selector.highlightedIndex === index
                text: modelData.label
                contentItem: StrategyEntry {
                    label: option.modelData.label
                    own: option.modelData.own
                    strategyIndex: option.index
                    onButtonPressed: selector.popup.close()
                }
                Accessible.name: text
                Accessible.onPressAction: clicked()
            }

            onActivated: (index) => screenState._onStrategyChanged(index)
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "tradesSpinner"
                anchors.centerIn: parent
                visible: screenState.trades.count === 0
                running: visible
            }

            ListView {
                id: tradeList
                objectName: "tradeList"
                anchors.fill: parent
                visible: screenState.trades.count > 0
                clip: true
                model: screenState.trades
                reuseItems: true
                ScrollBar.vertical: ScrollBar {}

                delegate: Item {
                    id: card
                    required property int index
                    required property bool hasScreenshot
                    required property string screenshotUrl
                    required property string positionText
                    required property string timestampText
                    width: tradeList.width
                    implicitHeight: cardPane.implicitHeight + 16

                    Pane {
                        id: cardPane
                        objectName: "tradeCard" + card.index
                        x: 8
                        y: 8
                        width: card.width - 16
                        padding: 0
                        Material.elevation: 1
                        Material.background: "white"

                        Column {
                            width: parent.width

                            Item {
                                id: shot
                                visible: card.hasScreenshot
                                width: screenshot.status === Image.Error ? errorIcon.width
                                       : Math.min(screenshot.implicitWidth, cardPane.width)
                                height: screenshot.status === Image.Error ? errorIcon.height
                                        : screenshot.implicitWidth > 0
                                          ? width * screenshot.implicitHeight / screenshot.implicitWidth : 0

                                Image {
                                    id: screenshot
                                    objectName: "screenshot"
                                    anchors.fill: parent
                                    source: card.hasScreenshot ? card.screenshotUrl : ""
                                    fillMode: Image.PreserveAspectFit
                                    asynchronous: true
                                    cache: true
                                    visible: status === Image.Ready
                                }
                                MaterialIcon {
                                    id: errorIcon
                                    objectName: "screenshotError"
                                    visible: screenshot.status === Image.Error
                                    name: "error"
                                    size: 24
                                    width: 40
                                    height: 40
                                }
                                TapHandler {
                                    onTapped: page.openViewer(card.screenshotUrl)
                                }
                            }

                            Column {
                                padding: 8
                                spacing: 4
                                width: parent.width
                                Label {
                                    objectName: "positionText"
                                    width: parent.width - 16
                                    text: card.positionText
                                    font.bold: true
                                    font.pixelSize: 16
                                    wrapMode: Text.Wrap
                                    Accessible.name: text
                                }
                                Label {
                                    objectName: "timestampText"
                                    width: parent.width - 16
                                    text: card.timestampText
                                    color: "grey"
                                    wrapMode: Text.Wrap
                                    Accessible.name: text
                                }
                            }
                        }
                    }
                }
            }
        }

        Button {
            objectName: "loadMoreButton"
            visible: screenState.trades.count >= 10
            text: "Załaduj więcej"
            highlighted: true
            font.capitalization: Font.MixedCase
            Material.elevation: 2
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 8
            onClicked: screenState._loadMoreTrades()
            Accessible.name: text
            Accessible.onPressAction: clicked()
        }
    }

    // The share and delete dialogs; one at a time.
    Dialog {
        id: strategyDialog
        objectName: "strategyDialog"
        property StrategyDialogState dialogState: null
        readonly property bool sharing: dialogState !== null && dialogState.kind === "share"

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 480)
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        title: dialogState ? dialogState.title : ""

        onClosed: {
            if (dialogState)
                dialogState.dismiss()
            dialogState = null
        }

        contentItem: ColumnLayout {
            spacing: 0
            Label {
                objectName: "deleteText"
                visible: !strategyDialog.sharing
                Layout.fillWidth: true
                text: strategyDialog.dialogState ? strategyDialog.dialogState.text : ""
                wrapMode: Text.Wrap
                Accessible.name: text
            }
            CheckBox {
                objectName: "publicCheckBox"
                visible: strategyDialog.sharing
                text: "Upublicznij"
                checked: strategyDialog.dialogState ? strategyDialog.dialogState.isPublic : false
                onToggled: strategyDialog.dialogState.isPublic = checked
                Accessible.name: text
                Accessible.onPressAction: toggle()
            }
            FloatingField {
                objectName: "shareUsernameField"
                visible: strategyDialog.sharing && !strategyDialog.dialogState.isPublic
                Layout.fillWidth: true
                label: "Nazwa użytkownika"
                text: strategyDialog.dialogState ? strategyDialog.dialogState.shareUsername : ""
                onTextEdited: strategyDialog.dialogState.shareUsername = text
            }
        }

        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            Button {
                objectName: "dialogCancel"
                text: "Anuluj"
                flat: true
                font.capitalization: Font.MixedCase
                onClicked: strategyDialog.close()
                Accessible.name: text
                Accessible.onPressAction: clicked()
            }
            Button {
                objectName: "dialogAction"
                text: strategyDialog.sharing ? "Udostępnij" : "Usuń"
                flat: true
                font.capitalization: Font.MixedCase
                onClicked: {
                    const dialog = strategyDialog.dialogState
                    strategyDialog.close()
                    if (dialog)
                        dialog.accept()
                }
                Accessible.name: text
                Accessible.onPressAction: clicked()
            }
        }
    }

    // A message bar at the bottom of the window.
    Rectangle {
        id: messageBar
        objectName: "messageBar"
        property alias text: messageText.text
        function show(message) {
            text = message
            visible = true
            hideTimer.restart()
        }
        visible: false
        parent: Overlay.overlay
        z: 1000
        anchors.left: parent ? parent.left : undefined
        anchors.right: parent ? parent.right : undefined
        anchors.bottom: parent ? parent.bottom : undefined
        height: 48
        color: "#323232"
        Label {
            id: messageText
            objectName: "messageBarText"
            anchors.fill: parent
            leftPadding: 16
            verticalAlignment: Text.AlignVCenter
            color: "white"
            Accessible.name: text
        }
        Timer {
            id: hideTimer
            interval: 4000
            onTriggered: messageBar.visible = false
        }
    }
}
