import QtQuick
import Varn
import QtQuick.Controls

Page {
    objectName: "imageViewScreen"
    property string imageUrl
    title: "ScreenShot"
}
