import QtQuick
import QtMultimedia
import Quarnhold

// One page of the reels feed: the cover, the video once its player is ready, the shade, the
// pause mark, the action column, the creator and description, the sound chip and the seek bar.
Item {
    id: page
    objectName: "reelPage_" + index
    required property int index
    required property string loopId
    required property string thumbnailUrl
    required property string description
    required property string creatorName
    required property string creatorPicture
    required property string creatorAvatarId
    required property string creatorId
    required property string reason
    required property string likesText
    required property string commentsText
    required property string sharesText
    required property bool isLiked
    required property string audioUrl
    required property string audioTitle
    required property var controller
    property bool standalonePlayer: false
    property bool current: false
    property bool usable: false
    property bool expanded: false
    signal commentsRequested(int index)
    signal shareRequested(int index)

    readonly property color overlayChip: Qt.rgba(0, 0, 0, 0.38)
    // A page wider than tall (the desktop frame) shows the whole clip, a portrait one uncropped
    // between black bands; a phone-shaped page is covered edge to edge.
    readonly property bool fitsWhole: width > height
    readonly property color overlayBorder: Qt.rgba(1, 1, 1, 0.18)

    onCurrentChanged: expanded = false
    function refreshUsable() { usable = controller.isUsable(index) }
    Component.onCompleted: {
        controller.attachSink(index, video.videoSink)
        refreshUsable()
    }
    Component.onDestruction: controller.detachSink(index, video.videoSink)
    Connections {
        target: page.controller
        function onVideoReady(readyIndex) {
            if (readyIndex !== page.index) return
            page.controller.attachSink(page.index, video.videoSink)
            page.refreshUsable()
        }
        function onPlaybackChanged() { if (page.current) page.refreshUsable() }
    }

    Rectangle { anchors.fill: parent; color: "black" }
    Image {
        objectName: "reelCover"
        anchors.fill: parent
        source: page.thumbnailUrl
        fillMode: page.fitsWhole ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        sourceSize.width: Math.max(360, Math.min(960, Math.round(page.width * Screen.devicePixelRatio)))
        sourceSize.height: Math.max(640, Math.min(1600, Math.round(page.height * Screen.devicePixelRatio)))
        asynchronous: true
        visible: status === Image.Ready
    }
    VideoOutput {
        id: video
        objectName: "reelVideo"
        anchors.fill: parent
        fillMode: page.fitsWhole ? VideoOutput.PreserveAspectFit : VideoOutput.PreserveAspectCrop
        opacity: page.usable ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 80 } }
    }
    // Neither a cover nor a ready video yet: something is on its way.
    ZqSpinner {
        objectName: "reelWaiting"
        anchors.centerIn: parent
        width: 40; height: 40
        visible: !page.usable && page.thumbnailUrl === ""
        color: Qt.rgba(1, 1, 1, 0.6)
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.3) }
            GradientStop { position: 0.5; color: "transparent" }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.7) }
        }
    }
    ZqPressArea {
        name: "Play or pause"
        objectName: "reelTapArea"
        anchors.fill: parent
        onClicked: if (page.current) page.controller.togglePlay()
    }
    Rectangle {
        objectName: "reelPauseMark"
        anchors.centerIn: parent
        width: 96; height: 96; radius: 48
        color: Qt.rgba(0, 0, 0, 0.6)
        opacity: page.current && page.usable && page.controller.showPauseFlash && !page.controller.currentPlaying ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        MaterialIcon { anchors.centerIn: parent; name: page.controller.currentPlaying ? "pause" : "play_arrow"; size: 64; color: "white" }
    }

    // ---- action column
    Column {
        anchors.right: parent.right; anchors.rightMargin: 17
        anchors.bottom: parent.bottom; anchors.bottomMargin: 180
        spacing: 24
        ReelActionButton {
            objectName: "reelLike"
            name: "Like"
            checkable: true
            checked: page.isLiked
            icon: page.isLiked ? "favorite" : "favorite_border"
            iconColor: page.isLiked ? "#FF3B5C" : "white"
            label: page.likesText
            onTapped: page.controller.like(page.index)
        }
        ReelActionButton {
            objectName: "reelComment"
            name: "Comments"
            icon: "chat_bubble_outline"
            label: page.commentsText
            onTapped: page.commentsRequested(page.index)
        }
        ReelActionButton {
            objectName: "reelShare"
            name: "Share"
            icon: "send"
            label: page.sharesText
            onTapped: page.shareRequested(page.index)
        }
    }

    // ---- creator, sound, description
    Column {
        x: 16
        width: parent.width - 16 - 80
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.standalonePlayer ? 36 : 73
        spacing: 4
        Item {
            objectName: "reelCreatorRow"
            width: creatorRow.width; height: creatorRow.height
            Row {
                id: creatorRow
                spacing: 8
                ReelRoundPicture {
                    width: 40; height: 40
                    source: page.creatorPicture
                    iconSize: 24; iconColor: Qt.rgba(1, 1, 1, 0.84)
                }
                Text {
                    objectName: "reelCreatorName"
                    text: page.creatorName
                    color: "white"
                    font.family: "Poppins"; font.pixelSize: 16; font.weight: Font.Bold
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, page.width - 180)
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            // Only a creator with an avatar opens: never a profile by display name.
            ZqPressArea {
                name: page.creatorName || "The creator"
                anchors.fill: parent
                enabled: page.creatorId !== "" && page.creatorAvatarId !== ""
                onClicked: page.controller.openCreator(page.index)
            }
        }
        Row {
            leftPadding: 45
            spacing: 8
            visible: page.audioUrl !== ""
            Rectangle {
                objectName: "reelSoundChip"
                width: soundRow.width + 16; height: 26; radius: 12
                color: page.overlayChip
                border.color: page.overlayBorder; border.width: 0.5
                Row {
                    id: soundRow
                    anchors.centerIn: parent
                    spacing: 4
                    MaterialIcon { name: "music_note"; size: 14; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                    ScrollingText { width: 140; height: 16; text: page.audioTitle; anchors.verticalCenter: parent.verticalCenter }
                }
                ZqPressArea {
                    name: "Sound: " + page.audioTitle
                    anchors.fill: parent
                    onClicked: page.controller.playSound(page.index)
                }
            }
            Rectangle {
                id: followChip
                objectName: "reelFollowChip"
                visible: page.creatorAvatarId !== "" && page.creatorAvatarId !== page.controller.currentAvatarId
                width: followText.implicitWidth + 24; height: followText.implicitHeight + 8; radius: height / 2
                color: follow.following ? page.overlayChip : "#3B82F6"
                border.color: page.overlayBorder; border.width: follow.following ? 0.5 : 0
                ReelFollowState { id: follow; avatarId: followChip.visible ? page.creatorAvatarId : "" }
                Text {
                    id: followText
                    anchors.centerIn: parent
                    text: follow.following ? "Following" : "Follow"
                    color: "white"
                    font.family: "Poppins"; font.pixelSize: 12; font.weight: Font.DemiBold
                }
                ZqPressArea { name: "Follow"; checkable: true; checked: follow.following; anchors.fill: parent; onClicked: follow.toggle() }
            }
        }
        Item { width: 1; height: 4 }
        Text {
            objectName: "reelDescription"
            width: parent.width
            visible: page.description !== ""
            text: page.description + (ReelText.isLongDescription(page.description) && !page.expanded ? " ..." : "")
            color: "white"
            font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.Bold; font.italic: true
            wrapMode: page.expanded ? Text.WordWrap : Text.NoWrap
            maximumLineCount: page.expanded ? 1000 : 1
            elide: page.expanded ? Text.ElideNone : Text.ElideRight
            ZqPressArea {
                name: "Show more"
                checkable: true
                checked: page.expanded
                anchors.fill: parent
                enabled: ReelText.isLongDescription(page.description)
                onClicked: page.expanded = !page.expanded
            }
        }
        Rectangle {
            objectName: "reelReasonChip"
            visible: page.reason !== ""
            width: Math.min(reasonRow.implicitWidth + 12, parent.width); height: 22; radius: 4
            color: page.overlayChip
            Row {
                id: reasonRow
                anchors.left: parent.left; anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                MaterialIcon { name: "lightbulb_outline"; size: 14; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: page.reason
                    width: Math.min(implicitWidth, page.width - 16 - 80 - 30)
                    elide: Text.ElideRight
                    color: "white"
                    font.family: "Poppins"; font.pixelSize: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    // ---- seek bar
    ReelSeekBar {
        objectName: "reelSeekBar"
        visible: page.current && page.usable && page.controller.currentDurationMs > 0
        x: 10
        width: parent.width - 20
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.standalonePlayer ? 10 : 48
        fraction: page.controller.currentDurationMs > 0 ? Math.max(0, Math.min(1, page.controller.currentPositionMs / page.controller.currentDurationMs)) : 0
        onSeek: (f) => page.controller.seekToFraction(f)
        onDragStarted: page.controller.dragStarted()
        onDragEnded: page.controller.dragEnded()
    }
}
