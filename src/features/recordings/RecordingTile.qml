import QtQuick
import QtQuick.Controls
import Quarnhold

// One recording: play, title and facts, its transcript status and menu; opened, its segments.
Rectangle {
    id: tile
    objectName: "recordingTile_" + recordingId
    required property string recordingId
    required property string title
    required property string metaText
    required property string sourceIcon
    required property bool playable
    required property bool hasAudio
    required property string dayKey
    required property var biometrics
    property var controller
    property bool folded: false
    property bool expanded: false
    // Bumped when the controller's segments of this recording change.
    property int segmentsRevision: 0
    readonly property bool playing: controller && controller.playingId === recordingId
    readonly property bool uploading: controller && controller.uploadingIds.indexOf(recordingId) >= 0
    readonly property string rollup: { segmentsRevision; return controller ? controller.rollupOf(recordingId) : "none" }
    readonly property var segments: { segmentsRevision; return controller ? controller.segmentRows(recordingId) : [] }

    visible: !folded
    height: folded ? 0 : column.implicitHeight + 24
    radius: 14
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.cardBorderColor

    Connections {
        target: tile.controller
        function onSegmentsChanged(id) { if (id === tile.recordingId) tile.segmentsRevision++ }
    }

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        Item {
            width: parent.width
            height: 44
            ZqPressArea {
                name: tile.title
                checkable: true
                checked: tile.expanded
                anchors.fill: parent
                onClicked: tile.expanded = !tile.expanded
            }
            Rectangle {
                id: playButton
                objectName: "recordingPlay_" + tile.recordingId
                width: 44
                height: 44
                radius: 22
                color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, tile.playable ? 0.15 : 0.06)
                ZqGlyph {
                    anchors.centerIn: parent
                    name: tile.playing ? "pause" : "play_arrow"
                    size: 24
                    color: tile.playable ? AppThemeService.accentColor : AppThemeService.mutedIconColor
                }
                ZqPressArea {
                    name: "Play " + tile.title
                    anchors.fill: parent
                    enabled: tile.playable
                    onClicked: tile.controller.play(tile.recordingId)
                }
            }
            Column {
                anchors.left: playButton.right
                anchors.leftMargin: 12
                anchors.right: trailing.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    width: parent.width
                    text: tile.title
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.bold: true
                    color: AppThemeService.textPrimary
                }
                Row {
                    spacing: 6
                    ZqGlyph {
                        visible: tile.sourceIcon !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        name: tile.sourceIcon
                        size: 13
                        color: AppThemeService.mutedIconColor
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: tile.metaText
                        font.pixelSize: 12
                        color: AppThemeService.textSecondary
                    }
                    TranscriptChip {
                        visible: !tile.expanded
                        anchors.verticalCenter: parent.verticalCenter
                        status: tile.rollup
                    }
                }
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                ZqSpinner {
                    visible: tile.uploading
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    stroke: 2
                    color: AppThemeService.accentColor
                }
                ZqIconButton {
                    objectName: "recordingMenu_" + tile.recordingId
                    visible: !tile.uploading
                    icon: "more_vert"
                    tooltip: "More"
                    accessibleName: "More for " + tile.title
                    action: () => menu.open()
                    Menu {
                        id: menu
                        PopupNode { popup: menu; name: "Recording menu" }
                        y: parent.height
                        background: Rectangle {
                            implicitWidth: 170
                            radius: 10
                            color: AppThemeService.sheetBackground
                            border.width: 1
                            border.color: AppThemeService.cardBorderColor
                        }
                        Repeater {
                            model: [{ value: "rename", icon: "edit", label: "Rename", danger: false },
                                    { value: "delete", icon: "delete_outline", label: "Delete", danger: true }]
                            MenuItem {
                                required property var modelData
                                objectName: "recordingMenu_" + modelData.value
                                text: modelData.label
                                Accessible.name: text
                                height: 48
                                contentItem: Row {
                                    spacing: 10
                                    ZqGlyph {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: modelData.icon
                                        size: 18
                                        color: modelData.danger ? RecordingsViewRules.dangerColor() : AppThemeService.textPrimary
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: modelData.label
                                        font.pixelSize: 14
                                        color: modelData.danger ? RecordingsViewRules.dangerColor() : AppThemeService.textPrimary
                                    }
                                }
                                background: Rectangle { color: parent.highlighted ? AppThemeService.cardColorElevated : "transparent"; radius: 6 }
                                onTriggered: {
                                    if (modelData.value === "rename") { renameField.text = tile.title; renameDialog.open() }
                                    else if (modelData.value === "delete") deleteDialog.open()
                                }
                            }
                        }
                    }
                }
                ZqGlyph {
                    anchors.verticalCenter: parent.verticalCenter
                    name: tile.expanded ? "keyboard_arrow_up" : "keyboard_arrow_down"
                    size: 20
                    color: AppThemeService.mutedIconColor
                }
            }
        }

        // ---- segments
        Rectangle { visible: tile.expanded; width: parent.width; height: 1; color: AppThemeService.dividerColor }
        HrGraph {
            visible: tile.expanded && shown
            width: parent.width
            summary: tile.biometrics
        }
        Text {
            visible: tile.expanded && tile.segments.length === 0
            text: tile.controller ? tile.controller.segmentsPlaceholder(tile.recordingId) : ""
            font.pixelSize: 13
            color: AppThemeService.textSecondary
        }
        Repeater {
            model: tile.expanded ? tile.segments : []
            delegate: RecordingSegmentTile {
                required property var modelData
                width: column.width
                segment: modelData
                recordingId: tile.recordingId
                recordingTitle: tile.title
                controller: tile.controller
            }
        }
    }

    RecordingsDialog {
        id: renameDialog
        objectName: "recordingRenameDialog"
        title: "Rename"
        function save() {
            renameDialog.close()
            tile.controller.renameRecording(tile.recordingId, renameField.text)
        }
        AppTextField {
            id: renameField
            objectName: "recordingRenameField"
            width: parent.width
            placeholderText: "Recording name"
            focus: true
            onAccepted: renameDialog.save()
        }
        actions: [
            { label: "Cancel", run: () => renameDialog.close() },
            { label: "Save", accent: true, name: "recordingRenameSave", run: () => renameDialog.save() }
        ]
        onOpened: renameField.forceActiveFocus()
    }
    RecordingsDialog {
        id: deleteDialog
        objectName: "recordingDeleteDialog"
        title: "Delete recording?"
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "This permanently removes the audio and all transcripts."
            font.pixelSize: 14
            color: AppThemeService.textSecondary
        }
        actions: [
            { label: "Cancel", run: () => deleteDialog.close() },
            { label: "Delete", danger: true, name: "recordingDeleteConfirm",
              run: () => { deleteDialog.close(); tile.controller.remove(tile.recordingId) } }
        ]
    }
}
