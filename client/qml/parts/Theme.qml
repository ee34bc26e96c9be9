pragma Singleton

import QtQuick

// The client's measures in one place, in logical pixels: spacing on a grid of
// four, the sizes of the recurring parts, and the type scale. Colours come
// from the Material palette, not from here.
QtObject {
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

    // Surfaces.
    // The accent over a card that has just arrived.
    readonly property real arrivalTintOpacity: 0.18
    readonly property int cornerRadius: 2
    readonly property int focusFrameWidth: 2
    // How far a raised surface's shadow shows below it.
    readonly property int shadowDepthResting: 1
    readonly property int shadowDepthBar: 2
    readonly property int shadowDepthPressed: 3
}
