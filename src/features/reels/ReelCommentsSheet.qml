import QtQuick
import Quarnhold

// The comments of one reel, over the feed: the live thread, oldest first, and the field to add one.
Item {
    id: sheet
    objectName: "reelCommentsSheet"
    property bool opened: false
    visible: opened

    function openFor(index, loopId) {
        comments.openFor(index, loopId)
        opened = true
        field.text = ""
    }
    function close() {
        comments.closeThread()
        opened = false
    }

    ReelCommentsController {
        id: comments
        objectName: "reelCommentsController"
        onPosted: field.text = ""
        onFailed: (title, message) => AppToasts.error(title + ": " + message)
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea { anchors.fill: parent; onClicked: sheet.close() }
    }
    Rectangle {
        id: panel
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        height: Math.max(300, Math.min(parent.height * 0.75, parent.height - 50))
        radius: 16
        color: AppThemeService.sheetBackground
        MouseArea { anchors.fill: parent }
        Text {
            id: heading
            anchors.top: parent.top; anchors.topMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Comments"
            color: AppThemeService.textPrimary
            font.family: "Poppins"; font.pixelSize: 16; font.weight: Font.DemiBold
        }
        Text {
            anchors.centerIn: list
            visible: comments.loaded && list.count === 0
            text: comments.error !== "" ? comments.error : "No comments yet. Be the first!"
            color: AppThemeService.textPrimary
            opacity: 0.7
            font.family: "Poppins"; font.pixelSize: 14
        }
        ListView {
            id: list
            objectName: "reelCommentsList"
            anchors.top: heading.bottom; anchors.topMargin: 12
            anchors.left: parent.left; anchors.right: parent.right
            anchors.bottom: inputBar.top
            clip: true
            model: comments.model
            spacing: 14
            onCountChanged: positionViewAtEnd()
            delegate: Item {
                id: row
                required property string commentId
                required property string authorName
                required property string authorPicture
                required property string text
                required property string timeText
                required property bool isOwn
                required property bool hasProfile
                width: list.width
                height: Math.max(36, body.height)
                Rectangle {
                    x: 16; width: 36; height: 36; radius: 18; color: "#424242"; clip: true
                    Image { anchors.fill: parent; source: row.authorPicture; fillMode: Image.PreserveAspectCrop; visible: row.authorPicture !== "" }
                    MaterialIcon { anchors.centerIn: parent; name: "person"; size: 20; color: "white"; visible: row.authorPicture === "" }
                    MouseArea { anchors.fill: parent; enabled: row.hasProfile; onClicked: comments.openProfile(row.commentId) }
                }
                Column {
                    id: body
                    x: 64
                    width: parent.width - 64 - 48
                    spacing: 2
                    Row {
                        spacing: 8
                        Text { text: row.authorName; color: AppThemeService.textPrimary; font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold }
                        Text { text: row.timeText; color: AppThemeService.textPrimary; opacity: 0.6; font.family: "Poppins"; font.pixelSize: 12 }
                    }
                    Text {
                        objectName: "reelCommentText"
                        width: parent.width
                        text: row.text
                        wrapMode: Text.Wrap
                        lineHeight: 1.3
                        color: AppThemeService.textPrimary
                        font.family: "Poppins"; font.pixelSize: 14
                    }
                }
                MaterialIcon {
                    visible: row.isOwn
                    anchors.right: parent.right; anchors.rightMargin: 16
                    name: "delete_outline"; size: 18; color: "#E5484D"
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: comments.remove(row.commentId) }
                }
            }
        }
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
                placeholderText: "Add a comment..."
                onAccepted: comments.submit(text)
            }
            Rectangle {
                id: send
                objectName: "reelCommentSend"
                anchors.right: parent.right; anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 40; height: 40; radius: 20
                color: ZqDtColors.accent
                opacity: field.text.trim().length > 0 && !comments.isSubmitting ? 1 : 0.5
                MaterialIcon { anchors.centerIn: parent; name: "send"; size: 18; color: ZqDtColors.onAccent }
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: comments.submit(field.text) }
            }
        }
    }
}
