import QtQuick
import Quarnhold

// Avatars an avatar search found: a header and a strip of cards with their match scores.
Item {
    id: section
    objectName: "turn_avatar_results"
    required property string header
    required property var avatars
    property real gapAbove: 0
    signal avatarChosen(var avatar)

    implicitHeight: column.implicitHeight + gapAbove

    Column {
        id: column
        y: section.gapAbove
        width: section.width
        spacing: 8
        Row {
            spacing: 6
            MaterialIcon { name: "people_rounded"; size: 16; color: AppThemeService.accentColor }
            Text { objectName: "avatars_header"; text: section.header; color: AppThemeService.textPrimary; font.pixelSize: 13 }
        }
        ListView {
            width: section.width
            height: 210
            orientation: ListView.Horizontal
            spacing: 12
            clip: true
            model: section.avatars
            delegate: Rectangle {
                required property var modelData
                objectName: "avatar_card_" + modelData.id
                width: 140
                height: 200
                radius: 16
                color: AppThemeService.cardColor
                border.color: AppThemeService.cardBorderColor
                ZqPressArea { anchors.fill: parent; name: modelData.name; onClicked: section.avatarChosen(modelData) }
                Column {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 6
                    Item {
                        width: 100
                        height: 100
                        anchors.horizontalCenter: parent.horizontalCenter
                        Rectangle {
                            anchors.fill: parent
                            radius: 50
                            clip: true
                            color: TurnInks.faded(AppThemeService.textPrimary, 0.06)
                            MaterialIcon {
                                anchors.centerIn: parent
                                visible: !modelData.imageUrl || portrait.status === Image.Error
                                name: "person_rounded"
                                size: 48
                                color: AppThemeService.textSecondary
                            }
                            Image {
                                id: portrait
                                anchors.fill: parent
                                visible: !!modelData.imageUrl
                                source: modelData.imageUrl ? modelData.imageUrl : ""
                                sourceSize.width: 200
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                            }
                        }
                        Rectangle {
                            visible: modelData.score !== undefined
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            width: score.implicitWidth + 10
                            height: score.implicitHeight + 4
                            radius: height / 2
                            color: modelData.scoreColor ? modelData.scoreColor : Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.9)
                            Text { id: score; anchors.centerIn: parent; text: modelData.score + "%"; font.bold: true; color: "white"; font.pixelSize: 11 }
                        }
                    }
                    Text { width: parent.width; text: modelData.name; font.bold: true; elide: Text.ElideRight; color: AppThemeService.textPrimary; horizontalAlignment: Text.AlignHCenter }
                    Text {
                        width: parent.width
                        visible: !!modelData.description
                        text: modelData.description ? modelData.description : ""
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: AppThemeService.textSecondary
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }
        }
    }
}
