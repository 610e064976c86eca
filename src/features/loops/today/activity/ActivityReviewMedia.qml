import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// The pictures and audio takes of a run's review, with a player of the block's own.
ColumnLayout {
    id: block
    property var media: []
    property color ink: ZqDtColors.textPrimary
    property color quietInk: ZqDtColors.textSecondary
    spacing: 8

    ActivityReviewMediaState { id: takes; media: block.media }

    Repeater {
        model: takes.entries
        delegate: ColumnLayout {
            id: entry
            required property var modelData
            Layout.fillWidth: true
            spacing: 6

            // A picture: its label, then the picture whole within 260 high.
            Text {
                visible: entry.modelData.kind === "image"
                text: entry.modelData.label
                color: block.quietInk
                font: ZqDtText.label.font
            }
            Image {
                id: picture
                objectName: "reviewPicture"
                visible: entry.modelData.kind === "image" && status !== Image.Error
                Layout.fillWidth: true
                Layout.preferredHeight: visible ? Math.min(260, sourceSize.height > 0 && sourceSize.width > 0
                    ? width * sourceSize.height / sourceSize.width : 260) : 0
                fillMode: Image.PreserveAspectFit
                horizontalAlignment: Image.AlignLeft
                asynchronous: true
                source: entry.modelData.kind === "image" ? entry.modelData.url : ""
            }
            Text {
                objectName: "reviewPictureFailed"
                visible: entry.modelData.kind === "image" && picture.status === Image.Error
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Artwork could not load. Open the editor to review it."
                color: block.quietInk
                font: ZqDtText.body.font
            }

            // A take: the play button and its label, the position row while it is loaded.
            RowLayout {
                visible: entry.modelData.kind === "audio"
                spacing: 8
                ZqHoverable {
                    objectName: "reviewTakeButton"
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 16
                    clickable: !takes.busy
                    tooltip: entry.modelData.tooltip || ""
                    action: takes.busy ? null : () => takes.toggle(entry.modelData.url)
                    Item {
                        width: 32; height: 32
                        ZqSpinner {
                            anchors.centerIn: parent
                            visible: !!entry.modelData.spinner
                            color: ZqDtColors.accent
                        }
                        ZqGlyph {
                            anchors.centerIn: parent
                            visible: !entry.modelData.spinner
                            name: entry.modelData.pausable ? "pause_rounded" : "play_arrow_rounded"
                            size: 20
                            color: ZqDtColors.accent
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: entry.modelData.label
                    color: block.ink
                    font: ZqDtText.body.font
                    elide: Text.ElideRight
                }
            }
            RowLayout {
                objectName: "reviewTakePosition"
                visible: entry.modelData.kind === "audio" && !!entry.modelData.showPosition
                Layout.fillWidth: true
                spacing: 8
                Text { text: takes.elapsedText; color: block.quietInk; font: ZqDtText.label.font }
                Slider {
                    Layout.fillWidth: true
                    from: 0
                    to: takes.total < 1 ? 1 : takes.total
                    enabled: takes.total >= 1
                    value: takes.position
                    onMoved: takes.seek(value)
                }
                Text { text: takes.totalText; color: block.quietInk; font: ZqDtText.label.font }
            }
        }
    }

    Text {
        objectName: "reviewMediaError"
        visible: takes.errorLine !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: takes.errorLine
        color: block.dangerInk
        font: ZqDtText.body.font
    }
    readonly property color dangerInk: AppThemeService.isLightMode ? "#C0392B" : "#F87171"
}
