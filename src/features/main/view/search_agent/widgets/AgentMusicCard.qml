import QtQuick
import QtQuick.Controls
import Quarnhold

// A song the agent made: the cover stage with the take arrows (or the sheen while a take is
// being made), and a bar with the title and the take counter.
Rectangle {
    id: card
    objectName: "agentMusicCard"
    property alias attachment: song.attachment
    property alias generating: song.generating
    property alias regenerating: song.regenerating
    property bool compact: false
    readonly property alias model: song

    AgentMusicCardModel { id: song }

    implicitWidth: 340
    implicitHeight: column.implicitHeight
    radius: 14
    clip: true
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.cardBorderColor

    Column {
        id: column
        width: parent.width

        Item {
            id: stage
            objectName: "musicStage"
            width: parent.width
            height: card.compact ? 104 : width
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: "#7C3AED" }
                    GradientStop { position: 1; color: "#4C1D95" }
                }
                visible: cover.status !== Image.Ready
                MaterialIcon { anchors.centerIn: parent; name: "graphic_eq_rounded"; size: 40; color: "white"; visible: !song.busy }
            }
            Image {
                id: cover
                anchors.fill: parent
                source: song.cover
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.25) }
            Column {
                anchors.centerIn: parent
                visible: song.busy
                spacing: 6
                MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "graphic_eq_rounded"; size: 32; color: "white" }
                Text {
                    objectName: "musicStageText"
                    text: song.stageText
                    color: "white"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
            RoundButton {
                objectName: "previousTake"
                visible: !song.busy && song.takeChip.length > 0
                enabled: song.canGoBack
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                text: "\u2039"
                onClicked: song.show(-1)
            }
            RoundButton {
                objectName: "nextTake"
                visible: !song.busy && song.takeChip.length > 0
                enabled: song.canGoForward
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 8
                text: "\u203A"
                onClicked: song.show(1)
            }
        }

        Item {
            visible: !card.compact || card.generating
            width: parent.width
            height: visible ? 44 : 0
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24
                spacing: 8
                Text {
                    objectName: "musicTitle"
                    visible: !card.generating
                    width: parent.width - chip.width - 40
                    text: song.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    id: chip
                    objectName: "musicChip"
                    visible: chipText.text.length > 0
                    width: chipText.implicitWidth + 12
                    height: 20
                    radius: 10
                    color: TurnInks.faded(AppThemeService.textPrimary, 0.08)
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: song.takeChip
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        color: AppThemeService.textPrimary
                    }
                }
                ToolButton {
                    objectName: "musicDownload"
                    visible: !card.generating && song.url.startsWith("http")
                    text: "\u2193"
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: song.download()
                }
            }
        }
    }
}
