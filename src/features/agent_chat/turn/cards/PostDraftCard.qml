import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The live card of a post draft in the chat thread: the draft's text to edit and save, where
// it goes, how it stands, and the way to its approval.
ZqCardSurface {
    id: card
    objectName: "post_draft_" + draftId
    required property string draftId
    required property var platforms
    required property string caption
    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: AppThemeService.accentColor
    readonly property color ink: light ? "#1A1A2E" : "white"
    readonly property color secondary: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)

    implicitHeight: column.implicitHeight + 28

    PostDraftCardState {
        id: draft
        draftId: card.draftId
        platforms: card.platforms
        caption: card.caption
    }

    Column {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10

        ZqCardHeader {
            width: parent.width
            icon: "edit_note"
            title: draft.headerTitle
            status: draft.statusWord
            tone: draft.tone
            titleName: "post_draft_title"
            pillName: "post_draft_status"
            ZqIconButton {
                id: copy
                objectName: "post_draft_copy"
                size: 24
                iconSize: 14
                icon: "content_copy"
                tooltip: "Copy"
                accessibleName: "Copy the post draft"
                action: () => draft.copy()
            }
        }
        Text {
            visible: draft.notConnected
            text: "Not connected yet \u2014 connect it before posting"
            font.family: "Poppins"
            font.pixelSize: 12
            color: card.secondary
        }
        AppTextArea {
            id: field
            objectName: "post_draft_text"
            width: parent.width
            height: Math.min(Math.max(implicitHeight, 3 * 20 + 16), 16 * 20 + 16)
            text: draft.text
            placeholderText: "Write the post\u2026"
            wrapMode: TextEdit.Wrap
            readOnly: draft.closed
            color: card.ink
            font.pixelSize: 14
            background: Rectangle {
                radius: 10
                color: card.light ? Qt.rgba(0.06, 0.09, 0.16, 0.03) : Qt.rgba(1, 1, 1, 0.03)
                border.width: 1
                border.color: card.light ? Qt.rgba(0.06, 0.09, 0.16, 0.1) : Qt.rgba(1, 1, 1, 0.08)
            }
            onTextChanged: if (text !== draft.text) draft.text = text
        }
        Text {
            objectName: "post_draft_outcome"
            visible: draft.outcome !== ""
            width: parent.width
            wrapMode: Text.Wrap
            text: draft.outcome
            font.family: "Poppins"
            font.pixelSize: 12
            color: draft.outcomeIsError ? "#FF8A8A" : card.secondary
        }
        Flow {
            visible: draft.postLinks.length > 0
            width: parent.width
            spacing: 6
            Repeater {
                model: draft.postLinks
                ZqCardButton {
                    required property var modelData
                    quiet: true
                    icon: "open_in_new"
                    label: modelData.label
                    tapAction: () => draft.openLink(modelData.url)
                }
            }
        }
        Item {
            visible: draft.showTryAgain
            width: parent.width
            height: 32
            ZqCardButton {
                anchors.right: parent.right
                primary: true
                label: "Try again"
                tapAction: () => draft.sendForApproval()
            }
        }
        Item {
            visible: !draft.closed
            width: parent.width
            height: 32
            Text {
                objectName: "post_draft_counter"
                visible: draft.counterVisible
                anchors.verticalCenter: parent.verticalCenter
                text: draft.counterText
                font.family: "Poppins"
                font.pixelSize: 11
                color: draft.counterOver ? "#D9A05B" : card.secondary
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                ZqCardButton {
                    objectName: "post_draft_send"
                    visible: !draft.offersApproveInActivity
                    label: "Post or schedule"
                    tapAction: draft.saving ? null : () => draft.sendForApproval()
                }
                ZqCardButton {
                    objectName: "post_draft_approve"
                    visible: draft.offersApproveInActivity
                    quiet: true
                    icon: "north_east"
                    label: "Approve in Activity"
                    tapAction: () => draft.approveInActivity()
                }
                ZqCardButton {
                    objectName: "post_draft_save"
                    visible: draft.dirty
                    primary: true
                    busy: draft.saving
                    label: "Save"
                    tapAction: () => draft.save()
                }
            }
        }
    }
}
