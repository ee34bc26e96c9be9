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
    width: 1024
    height: 768
    minimumWidth: 360
    minimumHeight: 480
    // Shown from C++ once the first page has settled (varn::revealWhenSettled).

    Material.theme: Material.Light
    Material.primary: Material.Blue
    Material.accent: Material.Blue

    readonly property var routes: ({
        "/": loginRoute,
        "/stream": streamRoute
    })

    Component {
        id: loginRoute
        LoginScreen { apiService: app.apiService }
    }

    Component {
        id: streamRoute
        StreamScreen { apiService: app.apiService }
    }

    // The page the login screen leads to, outside the route table. It lives here,
    // not in the login screen: a page keeps working only as long as the
    // component it was made from, and the login screen goes away.
    readonly property Component streamPage: Component {
        StreamScreen {}
    }

    // Screens navigate through these, by route name or with a page component of their own.
    function pushNamed(name) { return navigator.push(routes[name]) }
    function replaceNamed(name) { return navigator.replace(null, routes[name]) }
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
