pragma Singleton

import QtQuick
import QtQuick.Controls.Material
import Varn

// The client's measures in one place, in logical pixels: spacing on a grid of
// four, the sizes of the recurring parts, and the type scale; and the colours
// that Material's light and dark themes do not give by themselves, each with
// its light and its dark value, all from the Material palette.
QtObject {
    // Colours. The window follows AppTheme.dark through Material.theme; every
    // colour of the client's own follows it here.
    readonly property bool dark: AppTheme.dark
    // The blue accent: a dark shade reads on white, a light one on the dark
    // surfaces. Text in the accent, focus lines, switches, spinners.
    readonly property color accent: dark ? Material.color(Material.Blue, Material.Shade200)
                                         : Material.color(Material.Blue, Material.Shade800)
    // Under white text, in either theme: filled buttons and the chip.
    readonly property color accentFill: Material.color(Material.Blue, Material.Shade800)
    // Second-rank text: times, hints, labels at rest.
    readonly property color secondaryText: dark ? Material.color(Material.Grey, Material.Shade400)
                                                : Material.color(Material.Grey, Material.Shade700)
    readonly property color errorText: dark ? Material.color(Material.Red, Material.Shade200)
                                            : Material.color(Material.Red, Material.Shade700)
    // The strip that warns of a lost live connection.
    readonly property color warningBackground: dark ? Material.color(Material.Brown, Material.Shade900)
                                                    : Material.color(Material.Orange, Material.Shade50)
    readonly property color warningText: dark ? Material.color(Material.Orange, Material.Shade200)
                                              : Material.color(Material.DeepOrange, Material.Shade900)
    // The band at the drawer's top, blue as the bars are.
    readonly property color headerBand: Material.color(Material.Blue)
    // Over the window behind an open drawer or dialog. Material's dark theme
    // dims with a light veil, which turns the whole window pale: both dim dark.
    readonly property color scrim: dark ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(0.188, 0.188, 0.188, 0.6)
    // Below a raised surface.
    readonly property color shadow: Qt.rgba(0, 0, 0, 0.2)
    // The viewer shows a picture on pure black, as photo viewers do, in both
    // themes; the Material palette has no such tone.
    readonly property color viewerBackground: Qt.rgba(0, 0, 0, 1)
    // The viewer's caption over the picture: dark enough under white text whatever the picture is.
    readonly property color captionScrim: Qt.rgba(0, 0, 0, 0.72)
    readonly property color viewerError: Material.color(Material.Red)
    // Nothing drawn: a frame's inside, a hidden placeholder.
    readonly property color transparent: Qt.rgba(0, 0, 0, 0)

    // Spacing.
    readonly property int spacingTiny: 4
    readonly property int spacingSmall: 8
    readonly property int spacingMedium: 12
    readonly property int spacingLarge: 16
    readonly property int spacingXLarge: 24
    readonly property int spacingXXLarge: 32
    // Between a form's last field and its button.
    readonly property int formActionsSpacing: 20

    // Type scale.
    readonly property int fontSizeCaption: 12
    readonly property int fontSizeBody: 15
    readonly property int fontSizeSubtitle: 16
    readonly property int fontSizeTitle: 20

    // Icons.
    readonly property int iconSize: 24
    readonly property int iconTouchSize: 40
    readonly property int iconSizeLarge: 50
    readonly property int avatarSize: 64

    // The window.
    readonly property int windowWidth: 1024
    readonly property int windowHeight: 768
    readonly property int windowMinimumWidth: 360
    readonly property int windowMinimumHeight: 480

    // Bars, rows and controls.
    readonly property int barHeight: 48
    readonly property int rowHeight: 48
    readonly property int selectorHeight: 56
    readonly property int buttonMinimumWidth: 64
    readonly property int comboMinimumWidth: 120
    readonly property int fieldWidth: 280
    // Above a text field, for its label once it floats.
    readonly property int fieldLabelSpace: 14
    readonly property int dialogMaximumWidth: 480
    // What a dialog leaves of the window on either side together, where it can.
    readonly property int dialogWindowMargin: 80
    readonly property int drawerMaximumWidth: 304
    // The strip of the page that stays in view beside an open drawer.
    readonly property int drawerPageStrip: 56
    readonly property int drawerHeaderHeight: 176
    // A compact trade card's thumbnail, at most this high and at most this
    // share of the card's width; its proportions are kept.
    readonly property int compactThumbnailHeight: 112
    readonly property real compactThumbnailWidthShare: 0.4
    // The box every compact card holds its thumbnail in, so texts line up.
    readonly property int compactThumbnailWidth: 168
    // The widest a trade card grows: its text still reads as lines, and a wide
    // window shows the cards in its middle.
    readonly property int cardMaximumWidth: 840

    // Surfaces.
    // The accent over a card that has just arrived: the light accent over
    // white, the deep one over the dark card, where the light one would wash
    // out the card's grey text.
    readonly property color arrivalTint: dark ? accentFill : accent
    readonly property real arrivalTintOpacity: dark ? 0.3 : 0.18
    readonly property int cornerRadius: 2
    readonly property int focusFrameWidth: 2
    // How far a focus ring lies outside a button: clear of its colour and shadow.
    readonly property int focusRingOutset: 3
    // How far a raised surface's shadow shows below it.
    readonly property int shadowDepthResting: 1
    readonly property int shadowDepthBar: 2
    readonly property int shadowDepthPressed: 3
}
