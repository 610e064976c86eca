import QtQuick
import QtQuick.Controls
import Quarnhold

// The person's recordings library: the Audio tab lists what their other devices recorded,
// grouped by day; the Video tab holds the teleprompter takes kept here (this computer films none).
Rectangle {
    id: screen
    objectName: "recordingsScreen"
    // Opened over the workspace, the page names itself in the title bar, under the media
    // library it belongs to whatever section it was opened from.
    readonly property string breadcrumb: "Recordings"
    readonly property string breadcrumbParent: "mediaLibrary"
    color: AppThemeService.scaffoldBackground

    RecordingsBinding { id: binding }
    readonly property var c: binding.controller
    property string tab: "audio"
    // Day keys the person folded away; kept while the screen lives.
    property var collapsed: ({})

    function toggleDay(key) {
        const next = Object.assign({}, collapsed)
        if (next[key]) delete next[key]
        else next[key] = true
        collapsed = next
    }

    // ---- title bar
    Item {
        id: bar
        width: parent.width
        height: 56
        ZqIconButton {
            objectName: "recordingsBack"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back"
            tooltip: "Back"
            action: () => Navigation.back()
        }
        ZqGhostButton {
            objectName: "recordingsImportAudio"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: screen.tab === "audio" && !!screen.c
            icon: "file_upload"
            label: "Import audio"
            action: () => screen.c.importAudio()
        }
        Text {
            anchors.centerIn: parent
            text: "Library"
            font.pixelSize: 18
            font.bold: true
            color: AppThemeService.textPrimary
        }
    }

    // ---- tab strip
    Rectangle {
        id: tabs
        objectName: "recordingsTabs"
        anchors.top: bar.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(520, parent.width - 32)
        height: 44
        radius: 12
        color: AppThemeService.cardColor
        border.width: 1
        border.color: AppThemeService.cardBorderColor
        Row {
            anchors.fill: parent
            anchors.margins: 4
            Repeater {
                model: [{ key: "audio", label: "Audio", icon: "mic", count: screen.c ? screen.c.recordings.count : 0 },
                        { key: "video", label: "Video", icon: "videocam", count: binding.videos ? binding.videos.count : 0 }]
                delegate: Rectangle {
                    required property var modelData
                    readonly property bool selected: screen.tab === modelData.key
                    objectName: "recordingsTab_" + modelData.key
                    width: (tabs.width - 8) / 2
                    height: tabs.height - 8
                    radius: 9
                    color: selected ? Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.16)
                                    : "transparent"
                    Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        ZqGlyph {
                            anchors.verticalCenter: parent.verticalCenter
                            name: modelData.icon
                            size: 18
                            color: selected ? AppThemeService.accentColor : AppThemeService.mutedIconColor
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            font.pixelSize: 14
                            font.bold: selected
                            color: AppThemeService.textPrimary
                        }
                        Rectangle {
                            objectName: "recordingsTabBadge_" + modelData.key
                            visible: modelData.count > 0
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(20, badgeText.implicitWidth + 10)
                            height: 20
                            radius: 10
                            color: selected ? Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.2)
                                            : AppThemeService.cardColorElevated
                            Text {
                                id: badgeText
                                anchors.centerIn: parent
                                text: modelData.count
                                font.pixelSize: 11
                                font.bold: true
                                color: selected ? AppThemeService.accentColor : AppThemeService.textSecondary
                            }
                        }
                    }
                    ZqPressArea {
                        name: modelData.label
                        // One of two lists: a screen reader says which one shows.
                        role: Accessible.RadioButton
                        checkable: true
                        checked: screen.tab === modelData.key
                        anchors.fill: parent
                        onClicked: {
                            screen.tab = modelData.key
                            if (modelData.key === "video" && binding.videos) binding.videos.refresh()
                        }
                    }
                }
            }
        }
    }

    // ---- audio tab
    Item {
        id: audio
        objectName: "recordingsAudioTab"
        anchors.top: tabs.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        width: parent.width
        visible: screen.tab === "audio"

        // Loading: six pulsing rows.
        Column {
            objectName: "recordingsSkeleton"
            visible: screen.c && screen.c.loading
            anchors.horizontalCenter: parent.horizontalCenter
            width: list.width - 32
            spacing: 10
            Repeater {
                model: 6
                Rectangle {
                    width: parent.width
                    height: 68
                    radius: 14
                    color: AppThemeService.cardColor
                    SequentialAnimation on opacity {
                        loops: Animation.Infinite
                        NumberAnimation { from: 0.45; to: 0.85; duration: 1100 }
                        NumberAnimation { from: 0.85; to: 0.45; duration: 1100 }
                    }
                }
            }
        }

        ZqEmptyState {
            objectName: "recordingsEmpty"
            anchors.centerIn: parent
            width: Math.min(460, parent.width - 32)
            visible: screen.c && !screen.c.loading && screen.c.recordings.count === 0
            icon: "mic_none"
            title: "No recordings yet"
            subtitle: "Import an audio file, or record on your phone: recordings sync here and are transcribed segment by segment."
        }

        ListView {
            id: list
            objectName: "recordingsList"
            anchors.fill: parent
            anchors.leftMargin: Math.max(16, (parent.width - 760) / 2)
            anchors.rightMargin: anchors.leftMargin
            visible: screen.c && !screen.c.loading && screen.c.recordings.count > 0
            clip: true
            spacing: 10
            model: screen.c ? screen.c.recordings : null
            boundsBehavior: Flickable.DragAndOvershootBounds
            onContentYChanged: {
                if (screen.c && contentHeight > 0 && contentY > contentHeight - height - 420) screen.c.requestMore()
            }
            onDragEnded: if (contentY < -80 && screen.c) screen.c.refresh()

            section.property: "dayKey"
            section.delegate: Item {
                id: header
                required property string section
                readonly property bool folded: !!screen.collapsed[section]
                width: list.width
                height: 40
                objectName: "recordingsDay_" + section
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: list.labelOf(header.section)
                        font.pixelSize: 15
                        font.bold: true
                        color: AppThemeService.textPrimary
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: countText.implicitWidth + 12
                        height: 20
                        radius: 10
                        color: AppThemeService.cardColor
                        Text {
                            id: countText
                            anchors.centerIn: parent
                            text: list.countOf(header.section)
                            font.pixelSize: 11
                            color: AppThemeService.textSecondary
                        }
                    }
                }
                ZqGlyph {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    name: header.folded ? "keyboard_arrow_down" : "keyboard_arrow_up"
                    size: 20
                    color: AppThemeService.mutedIconColor
                }
                ZqPressArea {
                    name: list.labelOf(header.section)
                    anchors.fill: parent
                    onClicked: screen.toggleDay(header.section)
                }
            }
            // Label and count of a day, from the rows that carry its key.
            property int revision: 0
            function labelOf(key) {
                revision
                for (let i = 0; i < count; ++i) {
                    const row = screen.c.recordings.get(i)
                    if (row.dayKey === key) return row.dayLabel
                }
                return ""
            }
            function countOf(key) {
                revision
                let n = 0
                for (let i = 0; i < count; ++i) if (screen.c.recordings.get(i).dayKey === key) ++n
                return n
            }
            onCountChanged: revision++

            delegate: RecordingTile {
                width: list.width
                controller: screen.c
                folded: !!screen.collapsed[dayKey]
            }

            footer: Item {
                width: list.width
                height: 140 + 48
                Item {
                    width: parent.width
                    height: 48
                    ZqSpinner {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        visible: screen.c && screen.c.loadingMore
                        color: AppThemeService.accentColor
                    }
                    ZqGhostButton {
                        objectName: "recordingsLoadOlder"
                        anchors.centerIn: parent
                        visible: screen.c && !screen.c.loadingMore && screen.c.hasMore
                        icon: "history"
                        label: "Load older"
                        action: () => screen.c.requestMore()
                    }
                    Text {
                        objectName: "recordingsFooter"
                        anchors.centerIn: parent
                        visible: screen.c && !screen.c.loadingMore && !screen.c.hasMore
                        text: RecordingsViewRules.footerText(list.count)
                        font.pixelSize: 13
                        color: AppThemeService.textSecondary
                    }
                }
            }
        }
    }

    // ---- video tab: the teleprompter takes kept on this computer
    VideoTab {
        anchors.top: tabs.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        width: parent.width
        visible: screen.tab === "video"
        v: binding.videos
    }

    // ---- capture button
    ZqButton {
        objectName: screen.tab === "audio" ? "recordingsRecord" : "recordingsRecordVideo"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        icon: screen.tab === "audio" ? "mic" : "videocam"
        label: screen.tab === "audio" ? "Record" : "Record video"
        action: () => {
            if (screen.tab === "audio") screen.c.record()
            else screen.c.notify("Video", RecordingsViewRules.videoNotice())
        }
    }

    // In place of the library while a recording runs.
    Loader {
        anchors.fill: parent
        z: 10
        active: !!screen.c && screen.c.isRecording
        sourceComponent: RecordingStage { c: screen.c }
    }
}
