import QtQuick
import Quarnhold

// One entry's chakra dimensions as a vertical wave in a card: the charge header above, the
// painted rows below, and on hover a card with the row's explanation. Shows nothing with fewer
// than two dimensions. `theme` holds the colours (panelBg, border, borderStrong, textSecondary,
// textMuted, accent, alert, cardBg), the text styles ({font, color}: overline, caption, body,
// display), cardShadows ([{color, offset, blurRadius}]), additiveGlow and fontFamily.
Item {
    id: wave
    objectName: "chakraEnergyWave"

    required property var chakras
    required property var theme
    property var history: []
    property var usualMeans: ({})
    property var usualCounts: ({})
    property bool compact: false
    property real unit: 1
    // Taps report the index of the dimension in `chakras`.
    property bool tappable: false
    signal dimensionTapped(int index)

    readonly property bool shown: chart.rowCount >= 2
    readonly property var m: chart.metrics
    readonly property alias chartItem: chart

    visible: shown
    implicitWidth: shown ? 240 : 0
    implicitHeight: !shown ? 0 : m.fills ? 0 : m.headerHeight + chart.chartHeight

    function mixed(a, b, f) { return Qt.rgba(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f) }
    function styled(base, size, weight, color) {
        return { font: Qt.font({ family: base.font.family, pixelSize: size > 0 ? size : base.font.pixelSize, weight: weight > 0 ? weight : base.font.weight,
                                 letterSpacing: base.font.letterSpacing }), color: color ?? base.color }
    }

    Rectangle {
        anchors.fill: parent
        visible: wave.shown
        radius: wave.m.cornerRadius
        border.width: 1
        border.color: wave.theme.border
        gradient: Gradient {
            GradientStop { position: 0; color: wave.mixed(wave.theme.panelBg, wave.theme.accent, 0.05) }
            GradientStop { position: 1; color: wave.theme.panelBg }
        }
    }

    // Full header: the charge with its state on the left, the engaged count and the legend on the right.
    Item {
        id: fullHeader
        visible: wave.shown && !wave.m.dense
        x: wave.m.headerPadX
        y: wave.m.headerPadTop
        width: wave.width - 2 * wave.m.headerPadX
        height: wave.m.headerHeight - wave.m.headerPadTop

        Column {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            spacing: 2
            Text {
                text: "CHARGE"
                font: wave.theme.overline.font
                color: wave.theme.overline.color
                maximumLineCount: 1
            }
            Row {
                spacing: 0
                Text {
                    id: charge
                    objectName: "waveCharge"
                    text: chart.chargeText
                    font: wave.theme.display.font
                    color: wave.theme.accent
                }
                Item { width: 8; height: 1 }
                Text {
                    objectName: "waveState"
                    anchors.baseline: charge.baseline
                    text: chart.stateWord
                    font: wave.styled(wave.theme.caption, 0, Font.DemiBold).font
                    color: wave.theme.caption.color
                }
                Item { width: 8; height: 1; visible: chart.splitWord !== "" }
                Text {
                    objectName: "waveSplit"
                    visible: chart.splitWord !== ""
                    anchors.baseline: charge.baseline
                    text: "· " + chart.splitWord
                    font: wave.styled(wave.theme.caption, 0, Font.DemiBold).font
                    color: wave.theme.alert
                }
            }
        }
        Column {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: 3
            Text {
                objectName: "waveEngaged"
                anchors.right: parent.right
                text: chart.engagedCount + " of " + chart.rowCount + " engaged"
                font: wave.theme.caption.font
                color: wave.theme.caption.color
                maximumLineCount: 1
            }
            Row {
                objectName: "waveLegend"
                visible: chart.comparable > 0
                anchors.right: parent.right
                spacing: 2
                Repeater {
                    model: [77, 46, 23]
                    Rectangle {
                        required property int modelData
                        width: 7
                        height: 2
                        anchors.verticalCenter: parent.verticalCenter
                        color: Qt.rgba(wave.theme.textMuted.r, wave.theme.textMuted.g, wave.theme.textMuted.b, modelData / 255)
                    }
                }
                Item { width: 2; height: 1 }
                Text {
                    text: "last " + chart.comparable
                    font: wave.theme.caption.font
                    color: wave.theme.textMuted
                    maximumLineCount: 1
                }
            }
        }
    }

    // Dense header: one line, the split word standing in for the state word.
    Item {
        id: denseHeader
        visible: wave.shown && wave.m.dense
        x: wave.m.headerPadX
        y: wave.m.headerPadTop
        width: wave.width - 2 * wave.m.headerPadX
        height: wave.m.headerHeight - wave.m.headerPadTop
        Text {
            id: denseLabel
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 2
            text: "CHARGE"
            font: wave.theme.overline.font
            color: wave.theme.overline.color
            maximumLineCount: 1
        }
        Text {
            id: denseWord
            objectName: "waveDenseWord"
            anchors.right: parent.right
            anchors.baseline: denseCharge.baseline
            anchors.baselineOffset: -2
            width: Math.max(0, Math.min(implicitWidth, parent.width - denseLabel.width - 8 - denseCharge.implicitWidth - 5))
            text: chart.splitWord !== "" ? chart.splitWord : chart.stateWord
            font: wave.styled(wave.theme.caption, 0, Font.DemiBold).font
            color: chart.splitWord !== "" ? wave.theme.alert : wave.theme.caption.color
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            maximumLineCount: 1
        }
        Text {
            id: denseCharge
            anchors.right: denseWord.left
            anchors.rightMargin: 5
            anchors.bottom: parent.bottom
            text: chart.chargeText
            font: wave.theme.display.font
            color: wave.theme.accent
            maximumLineCount: 1
        }
    }

    ChakraWaveChart {
        id: chart
        objectName: "waveChart"
        y: wave.m.headerHeight
        width: wave.width
        height: wave.m.fills ? Math.max(0, wave.height - wave.m.headerHeight) : implicitHeight
        visible: wave.shown
        // Plain arrays: a list read out of a C++ map reaches C++ empty when passed on as it is.
        chakras: Array.from(wave.chakras ?? [])
        history: Array.from(wave.history ?? []).map(list => Array.from(list ?? []))
        usualMeans: wave.usualMeans ?? ({})
        usualCounts: wave.usualCounts ?? ({})
        compact: wave.compact
        unit: wave.unit
        tappable: wave.tappable
        panelBg: wave.theme.panelBg
        border: wave.theme.border
        borderStrong: wave.theme.borderStrong
        textSecondary: wave.theme.textSecondary
        textMuted: wave.theme.textMuted
        additiveGlow: wave.theme.additiveGlow
        fontFamily: wave.theme.fontFamily
        progress: 0
        onDrawRestarted: draw.restart()
        onDimensionTapped: index => wave.dimensionTapped(index)
    }

    NumberAnimation {
        id: draw
        target: chart
        property: "progress"
        from: 0
        to: 1
        duration: 900
    }
    Component.onCompleted: draw.restart()
    // Jumps to the drawn wave (a still picture of it).
    function finishDrawing() { draw.complete() }

    // The explanation card of the hovered row, above everything else in the window; it takes
    // no input, so the hover stays with the chart.
    Item {
        id: explanation
        objectName: "waveExplanationCard"
        readonly property var card: chart.hoveredCard
        readonly property bool open: wave.shown && card.explanation !== undefined && chart.width > 0
        readonly property Item host: wave.Window.window ? wave.Window.window.contentItem : null
        readonly property point anchor: open && host ? chart.mapToItem(host, card.anchorX, card.anchorY) : Qt.point(0, 0)
        readonly property var place: open && host ? chart.cardPlacement(anchor, Qt.size(host.width, host.height)) : ({ left: 0, width: 0, maxHeight: 0 })
        parent: host ?? wave
        visible: open && host !== null
        enabled: false
        z: 10000
        x: place.left
        y: anchor.y - height / 2
        width: place.width
        height: Math.min(cardBody.implicitHeight + 20, place.maxHeight)

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: wave.theme.cardBg
            border.width: 1
            border.color: explanation.open ? Qt.rgba(explanation.card.color.r, explanation.card.color.g, explanation.card.color.b, 0.55) : "transparent"
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software && (wave.theme.cardShadows ?? []).length > 0
            layer.effect: ShadowEffect {
                readonly property var s: (wave.theme.cardShadows ?? [])[0]
                blur: s ? s.blurRadius : 0
                verticalOffset: s ? s.offset.y : 0
                color: s ? s.color : "transparent"
            }
        }
        Column {
            id: cardBody
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 8
            Row {
                width: parent.width
                spacing: 6
                Rectangle {
                    width: 7; height: 7; radius: 3.5
                    anchors.verticalCenter: parent.verticalCenter
                    color: explanation.open ? explanation.card.color : "transparent"
                }
                Text {
                    width: parent.width - 13 - cardScore.width - 6
                    text: explanation.open ? explanation.card.name : ""
                    font: wave.styled(wave.theme.body, 0, Font.DemiBold).font
                    color: wave.theme.body.color
                    elide: Text.ElideRight
                }
                Text {
                    id: cardScore
                    text: explanation.open ? explanation.card.score : ""
                    font: wave.styled(wave.theme.caption, 0, Font.Bold).font
                    color: explanation.open ? explanation.card.color : "transparent"
                }
            }
            Text {
                objectName: "waveExplanationText"
                width: parent.width
                text: explanation.open ? explanation.card.explanation : ""
                font: wave.styled(wave.theme.body, 12.5, 0).font
                lineHeight: 1.55
                color: wave.theme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 6
                elide: Text.ElideRight
            }
        }
    }
}
