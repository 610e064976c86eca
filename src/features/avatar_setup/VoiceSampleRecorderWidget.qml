import QtQuick
import QtQuick.Layouts
import Quarnhold

// The avatar's voice sample: the choice of recording (not on desktop) or uploading a file, then
// the sample with its preview player and a bin. The host owns the state and uploads on save.
Column {
    id: root
    objectName: "voiceSampleWidget"
    required property VoiceSampleRecorderWidgetState panel
    readonly property bool tilesActive: !panel.disabled && !panel.isUploading
    spacing: 8

    Component.onDestruction: panel.dispose()

    Row {
        spacing: 8
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Voice Sample"
            font.pixelSize: 13
            font.weight: Font.DemiBold
            font.letterSpacing: 0.5
            color: AppThemeService.textSecondary
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: pillText.implicitWidth + 14
            height: 20
            radius: 10
            color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.14)
            Text {
                id: pillText
                anchors.centerIn: parent
                text: "For AI Voice Cloning"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: AppThemeService.accentColor
            }
        }
    }
    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: "Record or upload 1–2 minutes of clear speech in a quiet room. We use it to clone your avatar's voice."
        font.pixelSize: 12
        color: AppThemeService.textHint
    }

    Rectangle {
        objectName: "voiceSampleCard"
        width: parent.width
        height: (root.panel.showsSample ? sample.implicitHeight : choice.height) + 28
        radius: 14
        color: AppThemeService.cardColor
        border.color: AppThemeService.dividerColor

        // Record or upload.
        Row {
            id: choice
            objectName: "voiceSampleChoice"
            visible: !root.panel.showsSample
            x: 14
            y: 14
            width: parent.width - 28
            height: 112
            spacing: 10

            component ChoiceTile: ZqHoverable {
                id: tile
                accessibleName: title
                property string icon
                property string title
                property string line
                property color tint
                property bool active: true
                radius: 12
                clickable: active
                Rectangle { anchors.fill: parent; radius: 12; color: "transparent"; border.color: AppThemeService.dividerColor }
                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 44; height: 44; radius: 22
                        color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, tile.active ? 0.15 : 0.06)
                        MaterialIcon {
                            anchors.centerIn: parent
                            name: tile.icon
                            size: 22
                            color: tile.active ? tile.tint : AppThemeService.textHint
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tile.title
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: tile.active ? AppThemeService.textPrimary : AppThemeService.textHint
                    }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: tile.line; font.pixelSize: 12; color: AppThemeService.textSecondary }
                }
            }

            ChoiceTile {
                objectName: "voiceSampleRecord"
                icon: "mic"
                title: "Record"
                line: "1–2 min"
                tint: "#E53935"
                active: root.tilesActive
                width: (choice.width - orText.width - 2 * choice.spacing) / 2
                height: choice.height
                action: () => root.panel.recordTapped()
            }
            Text {
                id: orText
                anchors.verticalCenter: parent.verticalCenter
                text: "or"
                font.pixelSize: 12
                color: AppThemeService.textHint
            }
            ChoiceTile {
                objectName: "voiceSampleUpload"
                icon: "upload_file"
                title: "Upload"
                line: "Audio file"
                tint: AppThemeService.accentColor
                active: root.tilesActive
                width: (choice.width - orText.width - 2 * choice.spacing) / 2
                height: choice.height
                action: () => root.panel.pickAudioFile()
            }
        }

        // The sample and its preview.
        Column {
            id: sample
            objectName: "voiceSampleView"
            visible: root.panel.showsSample
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 12

            RowLayout {
                width: parent.width
                spacing: 12
                Rectangle {
                    width: 40; height: 40; radius: 20
                    color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.15)
                    MaterialIcon { anchors.centerIn: parent; name: "graphic_eq"; size: 20; color: AppThemeService.accentColor }
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "voiceSampleTitle"
                        text: root.panel.title
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: AppThemeService.textPrimary
                    }
                    Text {
                        objectName: "voiceSampleSubtitle"
                        text: root.panel.subtitle
                        font.pixelSize: 12
                        color: AppThemeService.textSecondary
                    }
                }
                ZqHoverable {
                    accessibleName: "Delete the voice sample"
                    objectName: "voiceSampleDelete"
                    width: 36; height: 36; radius: 18
                    clickable: !root.panel.disabled
                    action: () => root.panel.removeVoiceSample()
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: "delete_outline"
                        size: 22
                        color: root.panel.disabled ? AppThemeService.textHint : "#E53935"
                    }
                }
            }

            RowLayout {
                width: parent.width
                spacing: 12
                ZqHoverable {
                    accessibleName: "Play the voice sample"
                    checkable: true
                    checked: root.panel.isPlaying
                    objectName: "voiceSamplePlay"
                    width: 44; height: 44; radius: 22
                    clickable: !root.panel.disabled
                    action: () => root.panel.togglePlayback()
                    Rectangle {
                        anchors.fill: parent
                        radius: 22
                        opacity: root.panel.disabled ? 0.5 : 1
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: AppThemeService.accentColor }
                            GradientStop { position: 1; color: Qt.darker(AppThemeService.accentColor, 1.35) }
                        }
                    }
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: root.panel.isPlaying ? "pause" : "play_arrow"
                        size: 24
                        color: "white"
                    }
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    ZqSeekBar {
                        objectName: "voiceSampleSlider"
                        width: parent.width
                        value: root.panel.sliderValue
                        interactive: !root.panel.disabled
                        onChanged: fraction => root.panel.seek(fraction)
                    }
                    Item {
                        width: parent.width
                        height: positionLabel.implicitHeight
                        Text {
                            id: positionLabel
                            objectName: "voiceSamplePosition"
                            text: root.panel.positionText
                            font.family: AppThemeService.monoFamily
                            font.pixelSize: 11
                            color: AppThemeService.textSecondary
                        }
                        Text {
                            objectName: "voiceSampleDuration"
                            anchors.right: parent.right
                            text: root.panel.durationText
                            font.family: AppThemeService.monoFamily
                            font.pixelSize: 11
                            color: AppThemeService.textSecondary
                        }
                    }
                }
            }
        }
    }
}
