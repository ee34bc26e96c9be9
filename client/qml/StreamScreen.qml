import QtQuick
import Varn
import QtQuick.Controls

Page {
    objectName: "streamScreen"
    required property ApiService apiService
    title: "StreamScreen"
    header: ToolBar {
        Label {
            anchors.centerIn: parent
            text: "StreamScreen"
        }
    }
}
