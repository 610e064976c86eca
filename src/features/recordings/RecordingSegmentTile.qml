import QtQuick
import QtQuick.Controls
import Quarnhold

// One transcription window of a recording: its span and status, and what can be done with it.
Rectangle {
    id: seg
    property var segment
    property string recordingId
    property string recordingTitle
    property var controller
    objectName: "recordingSegment_" + segment.segmentId
    height: content.implicitHeight + 20
    radius: 10
    color: AppThemeService.scaffoldBackground
    border.width: 1
    border.color: AppThemeService.cardBorderColor

    Column {
        id: content
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 8
        Item {
            width: parent.width
            height: 22
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text { text: seg.segment.label; font.pixelSize: 13; font.bold: true; color: AppThemeService.textPrimary }
                Text { text: seg.segment.span; font.pixelSize: 12; color: AppThemeService.textSecondary }
            }
            TranscriptChip { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; status: seg.segment.status }
        }

        // ---- done: language, view/edit, re-transcribe
        Row {
            visible: seg.segment.done
            width: parent.width
            spacing: 8
            ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "language"; size: 15; color: AppThemeService.mutedIconColor }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(40, parent.width - editButton.width - retranscribe.width - 40)
                text: seg.segment.languageLabel
                elide: Text.ElideRight
                font.pixelSize: 13
                color: AppThemeService.textSecondary
            }
            RecordingsTextButton {
                id: editButton
                objectName: "segmentEdit_" + seg.segment.segmentId
                icon: "notes"
                label: "View / Edit"
                action: () => Navigation.push("/transcript-editor", { controller: seg.controller, recordingId: seg.recordingId,
                                                                      segmentId: seg.segment.segmentId, title: seg.recordingTitle })
            }
            ZqIconButton {
                id: retranscribe
                objectName: "segmentReTranscribe_" + seg.segment.segmentId
                anchors.verticalCenter: parent.verticalCenter
                icon: "refresh"
                tooltip: "Re-transcribe"
                action: seg.segment.canReTranscribe ? () => { retranscribeDialog.chosen = seg.segment.languageCode; retranscribeDialog.open() } : null
            }
        }

        Text {
            objectName: "segmentEngineNote_" + seg.segment.segmentId
            visible: seg.segment.done && seg.segment.engineNote !== ""
            width: parent.width
            wrapMode: Text.WordWrap
            text: seg.segment.engineNote
            font.pixelSize: 12
            color: AppThemeService.textSecondary
        }

        // ---- not yet: language, split, transcribe
        Row {
            visible: !seg.segment.done
            width: parent.width
            spacing: 8
            AppComboBox {
                id: language
                objectName: "segmentLanguage_" + seg.segment.segmentId
                label: "Spoken language"
                width: parent.width - split.width - transcribe.width - 16
                height: 38
                enabled: seg.segment.languageEnabled
                model: RecordingsViewRules.languages()
                textRole: "label"
                valueRole: "code"
                currentIndex: RecordingsViewRules.languageIndex(seg.segment.languageCode)
                onActivated: index => seg.controller.changeLanguage(seg.recordingId, seg.segment.segmentId, model[index].code)
            }
            ZqIconButton {
                id: split
                objectName: "segmentSplit_" + seg.segment.segmentId
                anchors.verticalCenter: parent.verticalCenter
                icon: "content_cut"
                tooltip: "Split at playhead"
                action: () => seg.controller.split(seg.recordingId, seg.segment.segmentId)
            }
            RecordingsTextButton {
                id: transcribe
                objectName: "segmentTranscribe_" + seg.segment.segmentId
                anchors.verticalCenter: parent.verticalCenter
                icon: "text_fields"
                label: "Transcribe"
                active: seg.segment.canTranscribe
                action: () => seg.controller.transcribe(seg.recordingId, seg.segment.segmentId, false, "")
            }
        }

        Text {
            visible: seg.segment.preview !== ""
            width: parent.width
            text: seg.segment.preview
            maximumLineCount: 3
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.pixelSize: 13
            color: AppThemeService.textPrimary
        }
    }

    RecordingsDialog {
        id: retranscribeDialog
        objectName: "segmentReTranscribeDialog"
        property string chosen: ""
        title: "Re-transcribe"
        Column {
            width: parent.width
            spacing: 12
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "This re-charges credits, replaces the current transcript and discards any edits. Pick the spoken language:"
                font.pixelSize: 14
                color: AppThemeService.textSecondary
            }
            AppComboBox {
                width: parent.width
                label: "Spoken language"
                model: RecordingsViewRules.languages()
                textRole: "label"
                valueRole: "code"
                currentIndex: RecordingsViewRules.languageIndex(retranscribeDialog.chosen)
                onActivated: index => { if (model[index].code) retranscribeDialog.chosen = model[index].code }
            }
        }
        actions: [
            { label: "Cancel", run: () => retranscribeDialog.close() },
            { label: "Re-transcribe", accent: true, name: "segmentReTranscribeConfirm",
              run: () => { retranscribeDialog.close(); seg.controller.transcribe(seg.recordingId, seg.segment.segmentId, true, retranscribeDialog.chosen) } }
        ]
    }
}
