import QtQuick
import Quarnhold

// One interaction the avatar wants to make, before the person: what, whom, why, the text to
// send, and the answer. Every rule is the controller's.
SheetScaffold {
    id: view
    objectName: "interactionApprovalSheet"
    required property InteractionApprovalSheetController sheet
    initialSize: 0.8
    availableHeight: (Window.height > 0 ? Window.height : 900) - 16
    width: parent ? parent.width : 640

    component LinkChip: Rectangle {
        id: chip
        property string icon: ""
        property string label: ""
        signal tapped()
        width: Math.min(chipRow.implicitWidth + 24, 280)
        height: 32
        radius: 16
        color: SheetKit.fieldFill
        border.width: 1
        border.color: SheetKit.divider
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon { name: chip.icon; size: 14; color: SheetKit.accent; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: chip.label
                width: Math.min(implicitWidth, 200)
                elide: Text.ElideRight
                font.family: "Poppins"
                font.pixelSize: 12
                font.weight: Font.Medium
                color: SheetKit.text
                anchors.verticalCenter: parent.verticalCenter
            }
            MaterialIcon { name: "open_in_new"; size: 12; color: SheetKit.muted; anchors.verticalCenter: parent.verticalCenter }
        }
        ZqPressArea { anchors.fill: parent; name: chip.label; role: Accessible.Link; onClicked: chip.tapped() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    Column {
        x: 20
        width: view.width - 40
        spacing: 12

        SheetHeader {
            icon: view.sheet.headerIcon
            title: view.sheet.heading
            subtitle: view.sheet.subheading
            closeAction: view.sheet.submitting ? null : () => view.sheet.closeSheet()
        }

        Column {
            width: parent.width
            spacing: 8
            visible: view.sheet.showGoingTo
            SheetSection { icon: "place"; title: "Going to" }
            Flow {
                width: parent.width
                spacing: 8
                LinkChip {
                    objectName: "interaction_avatar_chip"
                    visible: view.sheet.avatarChip !== ""
                    icon: "person"
                    label: view.sheet.avatarChip
                    onTapped: view.sheet.openAvatarProfile()
                }
                LinkChip {
                    objectName: "interaction_post_chip"
                    visible: view.sheet.showPostChip
                    icon: view.sheet.openIcon
                    label: view.sheet.openLabel
                    onTapped: view.sheet.openPost()
                }
                LinkChip {
                    objectName: "interaction_conversation_chip"
                    visible: view.sheet.showConversationChip
                    icon: "chat"
                    label: "Conversation"
                    onTapped: view.sheet.openConversation()
                }
            }
        }
        Column {
            width: parent.width
            spacing: 8
            visible: view.sheet.postContext !== ""
            SheetSection { icon: "article"; title: "Post context" }
            Rectangle {
                width: parent.width
                height: contextText.implicitHeight + 24
                radius: 12
                color: SheetKit.fieldFill
                border.width: 1
                border.color: SheetKit.divider
                Text {
                    id: contextText
                    x: 12
                    y: 12
                    width: parent.width - 24
                    text: view.sheet.postContext
                    wrapMode: Text.WordWrap
                    font.family: "Poppins"
                    font.pixelSize: 13
                    font.italic: true
                    color: SheetKit.text
                }
            }
        }
        Column {
            width: parent.width
            spacing: 6
            visible: view.sheet.reason !== ""
            SheetSection { icon: "lightbulb"; title: "Why the avatar wants to do this" }
            Text {
                width: parent.width
                text: view.sheet.reason
                wrapMode: Text.WordWrap
                font.family: "Poppins"
                font.pixelSize: 13
                color: SheetKit.text
            }
        }
        Column {
            width: parent.width
            spacing: 8
            visible: view.sheet.hasEditableDraft
            SheetSection { icon: "edit"; title: view.sheet.draftLabel }
            SheetField {
                objectName: "interaction_draft"
                minLines: 3
                maxLines: 8
                Component.onCompleted: text = view.sheet.draft
                onTextChanged: {
                    if (text.length > 2000) text = text.substring(0, 2000)
                    view.sheet.draft = text
                }
            }
            Item {
                width: parent.width
                height: 28
                Row {
                    id: discuss
                    objectName: "interaction_discuss"
                    visible: view.sheet.canTalk
                    spacing: 6
                    opacity: view.sheet.submitting ? 0.45 : 1
                    anchors.verticalCenter: parent.verticalCenter
                    MaterialIcon { name: "chat_bubble_outline"; size: 15; color: SheetKit.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: "Talk about this"
                        font.family: "Poppins"
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: SheetKit.accent
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                // Beside the row, not in it: a Row places its children.
                ZqPressArea {
                    x: discuss.x; y: discuss.y; width: discuss.width; height: discuss.height
                    visible: discuss.visible
                    name: "Talk about this"
                    enabled: !view.sheet.submitting
                    onClicked: view.sheet.talk()
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.sheet.draft.length + "/2000"
                    font.family: "Poppins"
                    font.pixelSize: 11
                    color: SheetKit.mutedSubtle
                }
            }
        }
        Rectangle {
            objectName: "interaction_summary"
            visible: view.sheet.summary !== ""
            width: parent.width
            height: 48
            radius: 12
            color: SheetKit.alpha(SheetKit.accent, 0.09)
            border.width: 1
            border.color: SheetKit.alpha(SheetKit.accent, 0.22)
            Text {
                anchors.centerIn: parent
                text: view.sheet.summary
                font.family: "Poppins"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: SheetKit.text
            }
        }
        Item { width: 1; height: 8 }
    }

    actionBar: SheetActionBar {
        Row {
            width: parent.width
            spacing: 10
            visible: view.sheet.external
            SheetOutlineButton {
                objectName: "interaction_copy"
                visible: view.sheet.hasEditableDraft
                width: (parent.width - 10) / 2
                label: view.sheet.copyLabel
                icon: "content_copy"
                pressAction: view.sheet.canCopy ? () => view.sheet.copyDraft() : null
            }
            SheetOutlineButton {
                objectName: "interaction_open"
                width: view.sheet.hasEditableDraft ? (parent.width - 10) / 2 : parent.width
                label: view.sheet.openLabel
                icon: view.sheet.openIcon
                pressAction: view.sheet.submitting ? null : () => view.sheet.openPost()
            }
        }
        SheetBanner { visible: view.sheet.external; icon: "info"; text: view.sheet.infoLine }
        Row {
            width: parent.width
            spacing: 10
            SheetOutlineButton {
                objectName: "interaction_reject"
                width: (parent.width - 10) / 3
                label: view.sheet.rejectLabel
                tint: "#FF6B6B"
                pressAction: view.sheet.submitting ? null : () => view.sheet.reject()
            }
            SheetGradientButton {
                objectName: "interaction_approve"
                width: (parent.width - 10) * 2 / 3
                icon: "check"
                label: view.sheet.approveLabel
                pressAction: view.sheet.submitting ? null : () => view.sheet.approve()
            }
        }
        Text {
            visible: view.sheet.external
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: view.sheet.footer
            font.family: "Poppins"
            font.pixelSize: 11
            color: SheetKit.mutedSubtle
        }
    }
}
