import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Page {
    id: page
    objectName: "loginScreen"

    required property ApiService apiService
    // Shown because the session expired, and whose it was.
    property bool sessionExpired
    property string expiredSessionUser
    // Whether the page knows what it shows yet (LoginScreenState.settled).
    readonly property bool settled: loginState.settled

    LoginScreenState {
        id: loginState
        apiService: page.apiService
        sessionExpired: page.sessionExpired
        expiredSessionUser: page.expiredSessionUser
        onLoggedIn: {
            const window = page.ApplicationWindow.window
            window.replace(window.streamPage(), { apiService: page.apiService })
        }
    }

    header: AppBar {
        AppBarTitle {
            objectName: "loginTitle"
            anchors.fill: parent
            text: "Zaloguj się"
        }
    }

    Item {
        anchors.fill: parent
        anchors.margins: Theme.spacingLarge

        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width
            visible: loginState.autoLoginInProgress
            spacing: Theme.spacingMedium

            Label {
                objectName: "serverUnreachableMessage"
                textFormat: Text.PlainText
                visible: loginState.serverUnreachable
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Nie można połączyć się z serwerem."
                font.pixelSize: Theme.fontSizeTitle
                Accessible.name: text
            }

            BusyIndicator {
                objectName: "autoLoginSpinner"
                Layout.alignment: Qt.AlignHCenter
                running: visible
            }

            Label {
                objectName: "retryingLabel"
                textFormat: Text.PlainText
                visible: loginState.serverUnreachable
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Ponawiam próbę…"
                color: Theme.secondaryText
                Accessible.name: text
            }

            RowLayout {
                visible: loginState.serverUnreachable
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: Theme.spacingMedium
                spacing: Theme.spacingMedium

                RaisedButton {
                    objectName: "retryNowButton"
                    text: "Spróbuj teraz"
                    highlighted: true
                    font.capitalization: Font.MixedCase
                    onClicked: loginState.retryNow()
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                }
                TextButton {
                    objectName: "otherAccountButton"
                    text: "Zaloguj się na inne konto"
                    highlighted: true
                    onClicked: loginState.useAnotherAccount()
                }
            }
        }

        ColumnLayout {
            objectName: "loginForm"
            visible: !loginState.autoLoginInProgress
            // The form opens ready for typing: a hidden item cannot keep the focus it was given.
            // A name already filled in (an expired session, another account) leaves the password to type.
            onVisibleChanged: if (visible) (usernameField.text.length > 0 ? passwordField : usernameField).forceActiveFocus()
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            spacing: 0

            FloatingField {
                id: usernameField
                objectName: "usernameField"
                Layout.fillWidth: true
                label: "Nazwa użytkownika"
                focus: true
                text: loginState.usernameController.text
                onTextEdited: loginState.usernameController.text = text
            }

            FloatingField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                label: "Hasło"
                echoMode: TextInput.Password
                passwordCharacter: "•"
                text: loginState.passwordController.text
                onTextEdited: loginState.passwordController.text = text
            }

            Item { Layout.preferredHeight: Theme.formActionsSpacing }

            BusyIndicator {
                objectName: "loginSpinner"
                Layout.alignment: Qt.AlignHCenter
                visible: loginState.loading
                running: visible
            }

            RaisedButton {
                objectName: "loginButton"
                visible: !loginState.loading
                text: "Zaloguj się"
                highlighted: true
                font.capitalization: Font.MixedCase
                onClicked: loginState.login()
                Accessible.name: text
                Accessible.onPressAction: clicked()
            }

            Label {
                objectName: "loginError"
                textFormat: Text.PlainText
                visible: loginState.errorMessage.length > 0
                Layout.margins: Theme.spacingSmall
                Layout.fillWidth: true
                text: loginState.errorMessage
                color: Theme.errorText
                wrapMode: Text.Wrap
                Accessible.name: text
            }
        }
    }
}
