import QtQuick
import QtQuick.Controls
import Quarnhold

// The comments of one reel, over the feed: the live thread, oldest first, with replies folded
// under their comments, the reply bar while replying, and the field to add one.
Item {
    id: sheet
    objectName: "reelCommentsSheet"
    property bool opened: false
    visible: opened

    function openFor(index, loopId) {
        comments.openFor(index, loopId)
        field.text = ""
        opened = true
    }
    function close() {
        comments.closeThread()
        comments.cancelReply()
        opened = false
    }
    function send(text) {
        if (text.trim().length === 0 || comments.isSubmitting) return
        comments.submit(text)
    }
    Keys.onEscapePressed: close()

    ReelCommentsController {
        id: comments
        objectName: "reelCommentsController"
        onPosted: {
            field.text = ""
            scrollToEnd.restart()
        }
        onFailed: (title, message) => AppToasts.error(title + ": " + message)
    }
    Timer { id: scrollToEnd; interval: 300; onTriggered: list.positionViewAtEnd() }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        // The scrim closes the sheet; its close button is the control.
        MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: sheet.close() }
    }
    Rectangle {
        id: panel
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        // Most of the window, never below 300 px (a window under 400 px keeps 300).
        height: Math.max(300, Math.min(parent.height * 0.75, parent.height - 50))
        radius: 20
        color: AppThemeService.sheetBackground
        // Keeps a press on the sheet from closing it: not a control.
        MouseArea { Accessible.ignored: true; anchors.fill: parent }
        // Square bottom corners: only the top ones are rounded.
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 20; color: parent.color }

        Item {
            id: header
            anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
            height: 52
            Text {
                anchors.centerIn: parent
                text: "Comments"
                color: AppThemeService.textPrimary
                font.family: "Poppins"; font.pixelSize: 16; font.weight: Font.Bold
            }
            MaterialIcon {
                objectName: "reelCommentsClose"
                anchors.right: parent.right; anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "close"; size: 22; color: AppThemeService.textPrimary
                ZqPressArea { name: "Close"; anchors.fill: parent; anchors.margins: -8; onClicked: sheet.close() }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppThemeService.textPrimary; opacity: 0.1 }
        }

        BusyIndicator {
            anchors.centerIn: list
            width: 32; height: 32
            running: sheet.opened && !comments.loaded
            visible: running
        }
        Column {
            objectName: "reelCommentsState"
            anchors.centerIn: list
            width: list.width - 48
            visible: comments.loaded && comments.isEmpty
            spacing: 6
            MaterialIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: comments.error !== "" ? "error_outline" : "chat_bubble_outline"
                size: 40; color: AppThemeService.textPrimary; opacity: 0.6
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: comments.error !== "" ? "Failed to load comments" : "No comments yet"
                color: AppThemeService.textPrimary
                font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: comments.error !== "" ? comments.error : "Be the first to comment!"
                color: AppThemeService.textPrimary
                opacity: 0.7
                font.family: "Poppins"; font.pixelSize: comments.error !== "" ? 12 : 14
            }
        }
        ListView {
            id: list
            objectName: "reelCommentsList"
            anchors.top: header.bottom; anchors.topMargin: 12
            anchors.left: parent.left; anchors.right: parent.right
            anchors.bottom: replyBar.replying ? replyBar.top : inputBar.top
            clip: true
            model: comments.model
            spacing: 14
            delegate: Item {
                id: row
                required property string commentId
                required property string kind
                required property string authorName
                required property string authorPicture
                required property string authorUid
                required property string text
                required property string timeText
                required property int likesCount
                required property bool isLiked
                required property bool isOwn
                required property bool hasProfile
                required property string toggleText
                required property bool expanded
                readonly property bool isReply: kind === "reply"
                readonly property int indent: 16 + (isReply ? 40 : 0)
                readonly property int picture: isReply ? 28 : 36
                objectName: kind === "toggle" ? "reelRepliesToggle_" + commentId : "reelCommentRow_" + commentId
                width: list.width
                height: kind === "toggle" ? 22 : Math.max(picture, body.height)

                // ---- the line that shows or hides the replies
                Row {
                    visible: row.kind === "toggle"
                    x: 16 + 36 + 12
                    spacing: 8
                    Rectangle { width: 24; height: 1; color: AppThemeService.textPrimary; opacity: 0.4; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: row.toggleText
                        color: row.expanded ? "#8E8E93" : "#3B82F6"
                        font.family: "Poppins"; font.pixelSize: 12; font.weight: Font.DemiBold
                    }
                }
                ZqPressArea {
                    name: row.toggleText
                    visible: row.kind === "toggle"
                    anchors.fill: parent
                    onClicked: comments.toggleReplies(row.commentId)
                }

                // ---- a comment or a reply
                ReelRoundPicture {
                    visible: row.kind !== "toggle"
                    x: row.indent; width: row.picture; height: row.picture
                    source: row.authorPicture
                    ZqPressArea { name: "Open the profile"; anchors.fill: parent; enabled: row.hasProfile; onClicked: comments.openProfile(row.commentId) }
                }
                Column {
                    id: body
                    visible: row.kind !== "toggle"
                    x: row.indent + row.picture + 12
                    width: parent.width - x - 16
                    spacing: 3
                    Item {
                        width: parent.width
                        height: nameText.height
                        Row {
                            spacing: 0
                            width: parent.width - when.width - 8
                            Text {
                                id: nameText
                                text: row.authorName
                                width: Math.min(implicitWidth, parent.width - mark.width)
                                elide: Text.ElideRight
                                color: AppThemeService.textPrimary
                                font.family: "Poppins"; font.pixelSize: row.isReply ? 13 : 14; font.weight: Font.DemiBold
                                ZqPressArea { name: parent.text; anchors.fill: parent; enabled: row.hasProfile; onClicked: comments.openProfile(row.commentId) }
                            }
                            VerifiedMarkFor {
                                id: mark
                                anchors.verticalCenter: parent.verticalCenter
                                userId: row.authorUid
                                pixels: 13
                                leadingGap: 3
                                interactive: true
                            }
                        }
                        Text {
                            id: when
                            anchors.right: parent.right
                            text: row.timeText
                            color: AppThemeService.textPrimary; opacity: 0.6
                            font.family: "Poppins"; font.pixelSize: 12
                        }
                    }
                    Text {
                        objectName: "reelCommentText"
                        width: parent.width
                        text: row.text
                        wrapMode: Text.Wrap
                        lineHeight: 1.3
                        color: AppThemeService.textPrimary
                        font.family: "Poppins"; font.pixelSize: row.isReply ? 13 : 14
                    }
                    Item {
                        width: parent.width
                        height: 22
                        Row {
                            spacing: 16
                            anchors.verticalCenter: parent.verticalCenter
                            Item {
                                objectName: "reelCommentLike"
                                width: likeRow.width; height: 22
                                Row {
                                    id: likeRow
                                    spacing: 4
                                    anchors.verticalCenter: parent.verticalCenter
                                    MaterialIcon {
                                        name: row.isLiked ? "favorite" : "favorite_border"
                                        size: 16
                                        color: row.isLiked ? "#FF3B5C" : "#8E8E93"
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Text {
                                        visible: row.likesCount > 0
                                        text: row.likesCount
                                        color: AppThemeService.textPrimary; opacity: 0.7
                                        font.family: "Poppins"; font.pixelSize: 12
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                                ZqPressArea {
                                    name: "Like"
                                    Accessible.description: row.likesCount > 0 ? String(row.likesCount) : ""
                                    checkable: true
                                    checked: row.isLiked
                                    anchors.fill: parent; anchors.margins: -4
                                    onClicked: comments.toggleLike(row.commentId)
                                }
                            }
                            Text {
                                objectName: "reelCommentReply"
                                visible: !row.isReply
                                text: "Reply"
                                color: AppThemeService.textPrimary; opacity: 0.7
                                font.family: "Poppins"; font.pixelSize: 12; font.weight: Font.DemiBold
                                anchors.verticalCenter: parent.verticalCenter
                                ZqPressArea {
                                    name: parent.text
                                    anchors.fill: parent; anchors.margins: -4
                                    onClicked: {
                                        comments.startReply(row.commentId, row.authorName)
                                        field.forceActiveFocus()
                                    }
                                }
                            }
                        }
                        MaterialIcon {
                            objectName: "reelCommentDelete"
                            visible: row.isOwn
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            name: "delete_outline"; size: 18; color: "#E5484D"
                            ZqPressArea { name: "Delete your comment \u201C" + row.text.slice(0, 40) + "\u201D"; anchors.fill: parent; anchors.margins: -4; onClicked: comments.remove(row.commentId) }
                        }
                    }
                }
            }
        }

        // ---- reply bar
        Rectangle {
            id: replyBar
            objectName: "reelReplyBar"
            // Sized by the reply itself: `visible` also goes false while the sheet is covered.
            readonly property bool replying: comments.replyToName !== ""
            visible: replying
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: inputBar.top
            height: replying ? 34 : 0
            color: Qt.rgba(0.5, 0.5, 0.5, 0.12)
            Row {
                anchors.left: parent.left; anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                MaterialIcon { name: "reply"; size: 16; color: AppThemeService.textPrimary; opacity: 0.7; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "Replying to " + comments.replyToName
                    color: AppThemeService.textPrimary; opacity: 0.8
                    font.family: "Poppins"; font.pixelSize: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            MaterialIcon {
                objectName: "reelReplyCancel"
                anchors.right: parent.right; anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "close"; size: 16; color: AppThemeService.textPrimary
                ZqPressArea { name: "Cancel the reply"; anchors.fill: parent; anchors.margins: -6; onClicked: comments.cancelReply() }
            }
        }

        // ---- input row
        Rectangle {
            id: inputBar
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            height: 64
            color: "transparent"
            AppTextField {
                id: field
                objectName: "reelCommentField"
                anchors.left: parent.left; anchors.leftMargin: 16
                anchors.right: send.left; anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: comments.hint
                onAccepted: sheet.send(text)
            }
            Item {
                id: send
                anchors.right: parent.right; anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 40; height: 40
                BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; running: comments.isSubmitting; visible: running }
                Rectangle {
                    objectName: "reelCommentSend"
                    anchors.fill: parent
                    visible: !comments.isSubmitting
                    radius: 20
                    color: "#3B82F6"
                    opacity: field.text.trim().length > 0 ? 1 : 0.5
                    MaterialIcon { anchors.centerIn: parent; name: "send"; size: 18; color: "white" }
                    ZqPressArea { name: "Send"; anchors.fill: parent; onClicked: sheet.send(field.text) }
                }
            }
        }
    }
}
