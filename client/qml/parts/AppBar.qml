import QtQuick
import Varn
import QtQuick.Controls
import QtQuick.Controls.Material

// The bar at the top of every page: Material's tool bar on a plain raised
// background, so that it shows its colour under every renderer.
ToolBar {
    id: bar

    background: RaisedBackground {
        implicitHeight: Theme.barHeight
        color: bar.Material.toolBarColor
        radius: 0
        shadowDepth: Theme.shadowDepthBar
    }
}
