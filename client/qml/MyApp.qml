pragma ComponentBehavior: Bound

import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// The root of the window's content: title, theme, and the two named routes.
ApplicationWindow {
    id: app
    objectName: "myApp"

    required property ApiService apiService

    title: "Aplikacja VARN"
    width: Theme.windowWidth
    height: Theme.windowHeight
    minimumWidth: Theme.windowMinimumWidth
    minimumHeight: Theme.windowMinimumHeight

    // Set as the window is made, before its first frame: a dark window never starts white.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Material.Blue
    Material.accent: Theme.accent
    // Windows draws the title bar: it takes the theme too.
    TitleBarTheme {
        window: app
        dark: Theme.dark
    }

    readonly property var routes: ({
        "/": loginRoute
    })

    // The window shows once its first page knows what it shows: the login
    // screen first asks the keyring whether a login is stored, and a window
    // shown at once would draw the spinner that the form replaces a moment
    // later. With a stored login the spinner shows as soon as the keyring has
    // answered, while the login runs; a keyring slow to answer holds the
    // window back by revealCap milliseconds at most.
    readonly property int revealCap: 250
    function reveal() {
        if (!visible)
            visible = true
    }
    // The cap holds back only a window never shown: one shown before may since
    // have been closed into the notification area, and stays there.
    property bool revealed: false
    onVisibleChanged: if (visible) revealed = true
    Timer {
        running: true
        interval: app.revealCap
        onTriggered: if (!app.revealed) app.reveal()
    }

    // The page on top, and whether a transition is under way, for whoever
    // drives the window from outside (the tests, the benchmarks).
    readonly property Item currentPage: navigator.currentItem
    readonly property bool navigating: navigator.busy

    Component {
        id: loginRoute
        LoginScreen {
            apiService: app.apiService
            onSettledChanged: if (settled) app.reveal()
        }
    }

    // The page the login screen leads to. Its component lives here, not in the
    // login screen: a page keeps working only as long as the component it was
    // made from, and the login screen goes away. Nothing of it (the trade list,
    // the viewer and its file dialog) is on the login form, so it is compiled
    // only after the form's first frame (prepareStreamPage, called then), off
    // this thread; asked for before that is done, it is finished there and then.
    property Component streamComponent: null
    function streamPage() {
        // A component still loading off the thread is finished by loading it
        // synchronously: the engine waits for that load rather than start over.
        if (!streamComponent || streamComponent.status !== Component.Ready)
            streamComponent = Qt.createComponent("StreamScreen.qml")
        return streamComponent
    }
    function prepareStreamPage() {
        if (!streamComponent)
            streamComponent = Qt.createComponent("StreamScreen.qml", Component.Asynchronous)
    }

    // "/stream" is the stream page, on the window's backend client.
    function route(name) { return name === "/stream" ? streamPage() : routes[name] }
    function routeProperties(name) { return name === "/stream" ? { apiService: app.apiService } : {} }

    // Screens navigate through these, by route name or with a page component of their own.
    function pushNamed(name) { return navigator.push(route(name), routeProperties(name)) }
    function replaceNamed(name) { return navigator.replace(null, route(name), routeProperties(name)) }
    function push(page, properties) { return navigator.push(page, properties || {}) }
    function replace(page, properties) { return navigator.replace(null, page, properties || {}) }
    function pop() { return navigator.pop() }

    // An expired session that could not be renewed: back to a fresh login
    // screen, whatever was open, with the user's name kept.
    Connections {
        target: app.apiService
        function onSessionEnded(username) {
            app.replace(loginRoute, { sessionExpired: true, expiredSessionUser: username })
        }
    }

    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        initialItem: loginRoute
    }
}
