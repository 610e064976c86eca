import QtQuick
import Quarnhold

// The heart-rate card of a watch recording: avg, min and max, the curve, and the energy spent.
Rectangle {
    id: card
    objectName: "hrGraph"
    // The recording's heart-rate summary (a map), or nothing.
    property var summary: null
    readonly property bool shown: HrGraphRules.shows(summary)

    visible: shown
    implicitHeight: shown ? inner.implicitHeight + 24 : 0
    radius: 12
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.dividerColor

    component Stat: Column {
        property string value
        property string label
        spacing: 1
        Text {
            anchors.right: parent.right
            text: parent.value
            font.pixelSize: 15
            font.bold: true
            color: AppThemeService.textPrimary
        }
        Text {
            anchors.right: parent.right
            text: parent.label
            font.pixelSize: 11
            color: AppThemeService.textHint
        }
    }

    Column {
        id: inner
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        Item {
            width: parent.width
            height: stats.implicitHeight
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                ZqGlyph {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "favorite"
                    size: 18
                    color: HrGraphRules.heartRed()
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Heart rate"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                }
            }
            Row {
                id: stats
                anchors.right: parent.right
                spacing: 16
                Stat { objectName: "hrAvg"; value: HrGraphRules.stat(card.summary ? card.summary.avgHeartRate : null); label: "avg" }
                Stat { objectName: "hrMin"; value: HrGraphRules.stat(card.summary ? card.summary.minHeartRate : null); label: "min" }
                Stat { objectName: "hrMax"; value: HrGraphRules.stat(card.summary ? card.summary.maxHeartRate : null); label: "max" }
            }
        }
        HrSparkline {
            objectName: "hrSparkline"
            visible: HrGraphRules.hasTimeline(card.summary)
            width: parent.width
            height: 48
            points: card.summary ? card.summary.hrTimeline : []
            lineColor: HrGraphRules.heartRed()
            baselineColor: AppThemeService.dividerColor
        }
        Row {
            readonly property string energy: HrGraphRules.energyText(card.summary ? card.summary.activeEnergyKcal : null)
            visible: energy !== ""
            spacing: 6
            ZqGlyph {
                anchors.verticalCenter: parent.verticalCenter
                name: "local_fire_department"
                size: 14
                color: AppThemeService.textHint
            }
            Text {
                objectName: "hrEnergy"
                anchors.verticalCenter: parent.verticalCenter
                text: parent.energy
                font.pixelSize: 12
                color: AppThemeService.textHint
            }
        }
    }
}
