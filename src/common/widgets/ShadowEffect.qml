import QtQuick

// One box shadow as a layer effect: colour, offset, blur and spread as the tokens give them;
// the shadow may fall outside the item. Two passes of a Gaussian blur over the layer's alpha,
// from shaders compiled with the app (no shader is made at run time). Users switch the layer
// off on the software renderer, which has no shader effects (the item would not draw at all).
Item {
    id: effect

    // Set by the layer this is the effect of.
    property var source: null
    property real blur: 0
    property color color: "black"
    property real horizontalOffset: 0
    property real verticalOffset: 0
    property real spread: 0
    // Off for a shape that only casts the shadow of something drawn over it.
    property bool drawsSource: true

    readonly property real radius: Math.max(0, Math.min(32, blur))
    readonly property int pad: Math.ceil(radius)

    // Across, over the item padded by the blur on each side.
    ShaderEffect {
        id: across
        width: effect.width + 2 * effect.pad
        height: effect.height + 2 * effect.pad
        property var src: effect.source
        property vector2d texel: Qt.vector2d(1 / Math.max(1, effect.width), 0)
        property vector4d frame: Qt.vector4d(-effect.pad / Math.max(1, effect.width), -effect.pad / Math.max(1, effect.height),
                                             width / Math.max(1, effect.width), height / Math.max(1, effect.height))
        property real radius: effect.radius
        fragmentShader: "qrc:/shaders/shadow_blur.frag.qsb"
    }
    ShaderEffectSource {
        id: acrossPass
        sourceItem: across
        hideSource: true
        visible: false
    }
    // Down, tinted, where the shadow falls.
    ShaderEffect {
        x: -effect.pad + effect.horizontalOffset
        y: -effect.pad + effect.verticalOffset
        width: across.width
        height: across.height
        property var src: acrossPass
        property vector2d texel: Qt.vector2d(0, 1 / Math.max(1, height))
        property real radius: effect.radius
        property real spread: Math.max(0, Math.min(1, effect.spread))
        property vector4d tint: Qt.vector4d(effect.color.r * effect.color.a, effect.color.g * effect.color.a,
                                            effect.color.b * effect.color.a, effect.color.a)
        fragmentShader: "qrc:/shaders/shadow_tint.frag.qsb"
    }
    // The item itself, over its shadow.
    ShaderEffect {
        visible: effect.drawsSource
        width: effect.width
        height: effect.height
        property var source: effect.source
    }
}
