import QtQuick
import Quarnhold

// What the screen shows while a recording runs: the ring field around the breathing logo, the
// elapsed time, "Recording" and Stop. Its two clocks run on their own, not on the microphone.
Rectangle {
    id: stage
    objectName: "recordingStage"
    property var c
    readonly property color accent: AppThemeService.accentColor
    // The accent taken 80 % of the way to black.
    readonly property color deep: Qt.rgba(accent.r * 0.2, accent.g * 0.2, accent.b * 0.2, 1)
    property real ripple: 0
    property real breathe: 0
    color: "black"

    NumberAnimation on ripple { from: 0; to: 1; duration: 3200; loops: Animation.Infinite; running: stage.visible }
    SequentialAnimation on breathe {
        running: stage.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 2200; easing.type: Easing.InOutSine }
        NumberAnimation { from: 1; to: 0; duration: 2200; easing.type: Easing.InOutSine }
    }

    Canvas {
        id: backdrop
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            const r = Math.max(width, height) / 2
            const g = ctx.createRadialGradient(width / 2, height / 2, 0, width / 2, height / 2, r)
            g.addColorStop(0, stage.deep)
            g.addColorStop(1, "black")
            ctx.fillStyle = g
            ctx.fillRect(0, 0, width, height)
        }
        Connections { target: stage; function onDeepChanged() { backdrop.requestPaint() } }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        y: (parent.height - height - 88) * 3 / 8
        spacing: 0

        Item {
            width: 300
            height: 300
            anchors.horizontalCenter: parent.horizontalCenter
            RecordingRings {
                anchors.fill: parent
                phase: stage.ripple
                color: stage.accent
            }
            Rectangle {
                id: disc
                width: 104
                height: 104
                radius: 52
                anchors.centerIn: parent
                scale: 0.97 + 0.06 * stage.breathe
                color: Qt.rgba(stage.accent.r, stage.accent.g, stage.accent.b, 0.3)
                border.width: 6
                border.color: Qt.rgba(stage.accent.r, stage.accent.g, stage.accent.b, 0.4 + 0.3 * stage.breathe)
                Image {
                    anchors.fill: parent
                    anchors.margins: 22
                    source: GlyphCatalog.logoSource()
                    fillMode: Image.PreserveAspectFit
                    visible: source !== ""
                }
            }
        }
        Item { width: 1; height: 60 }
        Text {
            objectName: "recordingStageElapsed"
            anchors.horizontalCenter: parent.horizontalCenter
            text: stage.c ? stage.c.durationText(stage.c.elapsedMs) : "00:00"
            font.pixelSize: 44
            font.weight: Font.Light
            color: "white"
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            topPadding: 8
            Rectangle {
                width: 8
                height: 8
                radius: 4
                anchors.verticalCenter: parent.verticalCenter
                color: RecordingsViewRules.dangerColor()
            }
            Text {
                text: "Recording"
                font.pixelSize: 14
                color: Qt.rgba(1, 1, 1, 0.55)
            }
        }
    }

    Rectangle {
        objectName: "recordingStageStop"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        width: stopRow.implicitWidth + 48
        height: 52
        radius: 26
        color: RecordingsViewRules.dangerColor()
        Row {
            id: stopRow
            anchors.centerIn: parent
            spacing: 8
            ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "stop"; size: 22; color: "white" }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Stop"; font.pixelSize: 16; font.bold: true; color: "white" }
        }
        ZqPressArea {
            name: "Stop"
            anchors.fill: parent
            // The controller decides: with nothing running this starts one (or says why not).
            onClicked: if (stage.c) stage.c.record()
        }
    }
}
