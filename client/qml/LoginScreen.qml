import QtQuick
import Varn
import QtQuick.Controls

Page {
    objectName: "loginScreen"
    required property ApiService apiService
    title: "LoginScreen"
    header: ToolBar {
        Label {
            anchors.centerIn: parent
            text: "LoginScreen"
        }
    }
}
