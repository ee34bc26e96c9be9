pragma ComponentBehavior: Bound

import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import QtQuick.Layouts

// The navigation drawer: who is logged in, and the way out.
Drawer {
    id: drawer
    objectName: "drawer"

    required property StreamScreenState screenState
    // Where the focus goes back to once the drawer has closed from the
    // keyboard: the button that opened it.
    property T.Control opener: null

    // The drawer takes the keys while it is open, on its first switch, and Tab
    // and Shift+Tab go round its controls only. Opened from the keyboard, the
    // focus shows there at once.
    function openFromKeyboard() {
        drawer.keyboardUsed = true
        drawer.open()
    }
    property bool keyboardUsed: false
    focus: true
    // Esc is handled below, so that it hands the focus back to the opener.
    closePolicy: Popup.CloseOnPressOutside
    onOpened: notificationsSwitch.forceActiveFocus(drawer.keyboardUsed ? Qt.TabFocusReason : Qt.PopupFocusReason)
    // A key pressed inside counts as well: the control with the focus shows it.
    onAboutToHide: {
        const focused = drawer.contentItem.Window.activeFocusItem
        if (focused instanceof T.Control && (focused as T.Control).visualFocus)
            drawer.keyboardUsed = true
    }
    onClosed: {
        if (drawer.keyboardUsed && drawer.opener) {
            drawer.opener.forceActiveFocus(Qt.TabFocusReason)
            // The window has already given it the focus back, for no reason that shows.
            drawer.opener.focusReason = Qt.TabFocusReason
        }
        drawer.keyboardUsed = false
    }

    // Never wider than the window leaves room for: a strip of the page stays in view.
    width: Math.min(Theme.drawerMaximumWidth, Math.max(0, (parent ? parent.width : Theme.drawerMaximumWidth) - Theme.drawerPageStrip))
    padding: 0
    Overlay.modal: Rectangle {
        color: Theme.scrim
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    // A window too low for every entry scrolls them, so the way out stays in reach.
    Flickable {
        id: entries
        objectName: "drawerEntries"
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        Keys.onEscapePressed: {
            drawer.keyboardUsed = true
            drawer.close()
        }
        // The entry Tab moved to comes into view.
        function show(entry) {
            const top = entry.mapToItem(column, 0, 0).y
            if (top < entries.contentY)
                entries.contentY = top
            else if (top + entry.height > entries.contentY + entries.height)
                entries.contentY = Math.min(top + entry.height - entries.height, entries.contentHeight - entries.height)
        }

        ColumnLayout {
            id: column
            width: entries.width
            height: Math.max(implicitHeight, entries.height)
            spacing: 0

            Rectangle {
                objectName: "drawerHeader"
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.drawerHeaderHeight
                color: Theme.headerBand

                BusyIndicator {
                    objectName: "usernameSpinner"
                    anchors.centerIn: parent
                    visible: !drawer.screenState.hasUsername
                    running: visible
                    Material.accent: Material.toolTextColor
                }

                ColumnLayout {
                    visible: drawer.screenState.hasUsername
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: Theme.spacingLarge
                    anchors.rightMargin: Theme.spacingLarge
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spacingSmall
                    MaterialIcon {
                        name: "account_circle"
                        size: Theme.avatarSize
                        color: Material.toolTextColor
                    }
                    Label {
                        objectName: "drawerUsername"
                        textFormat: Text.PlainText
                        text: drawer.screenState.username
                        Layout.fillWidth: true
                        font.pixelSize: Theme.fontSizeTitle
                        // As heavy as the app bar's title: large text, which reads on the bar's blue.
                        font.weight: Font.Medium
                        color: Material.toolTextColor
                        elide: Text.ElideRight
                        Accessible.name: text
                    }
                }
            }

            SwitchDelegate {
                id: notificationsSwitch
                objectName: "notificationsSwitch"
                focusPolicy: Qt.StrongFocus
                Layout.fillWidth: true
                text: "Powiadomienia o transakcjach"
                leftPadding: Theme.spacingLarge
                font.pixelSize: Theme.fontSizeBody
                checked: drawer.screenState.alerts.enabled
                onToggled: drawer.screenState.alerts.enabled = checked
                Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) { toggle(); toggled() } }
                Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) { toggle(); toggled() } }
                onVisualFocusChanged: if (visualFocus) entries.show(notificationsSwitch)
                FocusRing { visible: notificationsSwitch.visualFocus }
                Accessible.name: text
                // Said as the switch shows it, also once an action has flipped it.
                Accessible.checkable: true
                Accessible.checked: checked
                // A screen reader flips a switch by Toggle or by Press alike.
                Accessible.onPressAction: {
                    toggle()
                    toggled()
                }
                Accessible.onToggleAction: {
                    toggle()
                    toggled()
                }
            }

            // Off by default: the selector then holds the strategies alone.
            SwitchDelegate {
                id: followAllSwitch
                objectName: "followAllStrategiesSwitch"
                focusPolicy: Qt.StrongFocus
                Layout.fillWidth: true
                text: "Śledź wszystkie strategie"
                leftPadding: Theme.spacingLarge
                font.pixelSize: Theme.fontSizeBody
                checked: drawer.screenState.followAllStrategies
                onToggled: drawer.screenState.followAllStrategies = checked
                Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) { toggle(); toggled() } }
                Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) { toggle(); toggled() } }
                onVisualFocusChanged: if (visualFocus) entries.show(followAllSwitch)
                FocusRing { visible: followAllSwitch.visualFocus }
                Accessible.name: text
                // Said as the switch shows it, also once an action has flipped it.
                Accessible.checkable: true
                Accessible.checked: checked
                // A screen reader flips a switch by Toggle or by Press alike.
                Accessible.onPressAction: {
                    toggle()
                    toggled()
                }
                Accessible.onToggleAction: {
                    toggle()
                    toggled()
                }
            }

            SwitchDelegate {
                id: compactCardsSwitch
                objectName: "compactCardsSwitch"
                focusPolicy: Qt.StrongFocus
                Layout.fillWidth: true
                text: "Widok kompaktowy"
                leftPadding: Theme.spacingLarge
                font.pixelSize: Theme.fontSizeBody
                checked: drawer.screenState.compactCards
                onToggled: drawer.screenState.compactCards = checked
                Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) { toggle(); toggled() } }
                Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) { toggle(); toggled() } }
                onVisualFocusChanged: if (visualFocus) entries.show(compactCardsSwitch)
                FocusRing { visible: compactCardsSwitch.visualFocus }
                Accessible.name: text
                // Said as the switch shows it, also once an action has flipped it.
                Accessible.checkable: true
                Accessible.checked: checked
                // A screen reader flips a switch by Toggle or by Press alike.
                Accessible.onPressAction: {
                    toggle()
                    toggled()
                }
                Accessible.onToggleAction: {
                    toggle()
                    toggled()
                }
            }

            // A disabled switch takes no hover: the item around it shows why it is off.
            Item {
                objectName: "backgroundSwitchArea"
                Layout.fillWidth: true
                implicitHeight: backgroundSwitch.implicitHeight

                HoverHandler {
                    id: backgroundHover
                }
                PlainToolTip {
                    id: backgroundTip
                    objectName: "backgroundSwitchTip"
                    visible: !backgroundSwitch.enabled && backgroundHover.hovered
                    // qmllint disable type
                    delay: Qt.styleHints.mousePressAndHoldInterval
                    // qmllint enable type
                    text: "Ten pulpit nie ma obszaru powiadomień, w którym aplikacja mogłaby działać w tle."
                }

                SwitchDelegate {
                    id: backgroundSwitch
                    objectName: "backgroundSwitch"
                    focusPolicy: Qt.StrongFocus
                    anchors.fill: parent
                    text: "Działaj w tle po zamknięciu okna"
                    leftPadding: Theme.spacingLarge
                    font.pixelSize: Theme.fontSizeBody
                    enabled: drawer.screenState.background.available
                    checked: drawer.screenState.runInBackground && enabled
                    onToggled: drawer.screenState.runInBackground = checked
                    // The drawer is narrow for this one: it wraps instead of being cut.
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: backgroundSwitch.text
                        font: backgroundSwitch.font
                        wrapMode: Text.WordWrap
                        verticalAlignment: Text.AlignVCenter
                        rightPadding: backgroundSwitch.indicator.width + backgroundSwitch.spacing
                    }
                    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) { toggle(); toggled() } }
                    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) { toggle(); toggled() } }
                    onVisualFocusChanged: if (visualFocus) entries.show(backgroundSwitch)
                    FocusRing { visible: backgroundSwitch.visualFocus }
                    Accessible.name: text
                    Accessible.description: enabled ? "" : backgroundTip.text
                    // Said as the switch shows it, also once an action has flipped it.
                    Accessible.checkable: true
                    Accessible.checked: checked
                    // A screen reader flips a switch by Toggle or by Press alike.
                    Accessible.onPressAction: {
                        toggle()
                        toggled()
                    }
                    Accessible.onToggleAction: {
                        toggle()
                        toggled()
                    }
                }
            }

            Label {
                objectName: "themeHeading"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "Motyw"
                leftPadding: Theme.spacingLarge
                topPadding: Theme.spacingMedium
                bottomPadding: Theme.spacingTiny
                font.pixelSize: Theme.fontSizeCaption
                font.weight: Font.Medium
                color: Theme.secondaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Repeater {
                model: [
                    { choice: "light", label: "Jasny" },
                    { choice: "dark", label: "Ciemny" },
                    { choice: "system", label: "Systemowy" }
                ]
                RadioDelegate {
                    id: themeChoice
                    required property var modelData
                    objectName: "theme_" + modelData.choice
                    focusPolicy: Qt.StrongFocus
                    Layout.fillWidth: true
                    text: modelData.label // qml-text: one of the three names above
                    leftPadding: Theme.spacingLarge
                    font.pixelSize: Theme.fontSizeBody
                    // Checked is the choice's alone: a click chooses, and the choice checks.
                    checkable: false
                    checked: AppTheme.choice === modelData.choice
                    onClicked: AppTheme.choice = modelData.choice
                    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) clicked() }
                    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) clicked() }
                    onVisualFocusChanged: if (visualFocus) entries.show(themeChoice)
                    FocusRing { visible: themeChoice.visualFocus }
                    Accessible.name: text
                    // A radio entry's own action is Toggle; Press chooses as well.
                    Accessible.onPressAction: clicked()
                    Accessible.onToggleAction: clicked()
                }
            }

            ItemDelegate {
                id: logoutEntry
                objectName: "logoutEntry"
                focusPolicy: Qt.StrongFocus
                Layout.fillWidth: true
                text: "Wyloguj się"
                leftPadding: Theme.spacingLarge
                contentItem: RowLayout {
                    spacing: Theme.spacingXXLarge
                    MaterialIcon { name: "logout"; color: Material.foreground; opacity: 0.7 }
                    Label { text: "Wyloguj się"; textFormat: Text.PlainText; Layout.fillWidth: true; font.pixelSize: Theme.fontSizeBody }
                }
                onClicked: {
                    drawer.close()
                    drawer.screenState.logout()
                }
                Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) clicked() }
                Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) clicked() }
                onVisualFocusChanged: if (visualFocus) entries.show(logoutEntry)
                FocusRing { visible: logoutEntry.visualFocus }
                Accessible.name: text
                Accessible.onPressAction: clicked()
            }

            Item { Layout.fillHeight: true }
        }
    }
}
