import QtQuick
import QtQuick.Controls
import Quarnhold

// The videos made for the person automatically, in three tabs: waiting for a decision,
// published, and the whole history. Each waiting card can be published, edited or rejected.
Item {
    id: page
    objectName: "videoReviewsScreen"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Video Reviews"
    signal back()
    // Pushed as a page of its own (the menus' "Video Reviews"), back leaves that page.
    property bool routed: false

    readonly property bool light: AppThemeService.isLightMode
    readonly property color ink: light ? "#1a1a2e" : "white"
    readonly property color subtle: light ? "#6b6b6b" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color grey: light ? "#78787f" : "#9b9b9b"
    property int tab: 0
    function faded(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    VideoReviewsController {
        id: reviews
        objectName: "videoReviewsController"
        onSnackbar: (title, message, color, millis) => {
            if (title.length === 0) floating.show(message, color, millis)
        }
    }

    Rectangle { anchors.fill: parent; color: AppThemeService.scaffoldBackground }

    // Top bar: back, then the three tabs. The light theme's bar is light: its dark chevron
    // and labels would not read on black.
    Rectangle {
        id: bar
        objectName: "videoReviewsBar"
        width: parent.width
        height: 56
        color: AppThemeService.appBarOverlay
        ZqGlyph {
            objectName: "videoReviewsBack"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "navigate_before"
            size: 32
            color: page.light ? "#1a1a2e" : "white"
            ZqPressArea { name: "Back"; anchors.fill: parent; onClicked: page.routed ? Navigation.back() : page.back() }
        }
        // The page's title is drawn in the window's breadcrumb; a screen reader finds it here.
        Item {
            anchors.fill: parent
            Accessible.role: Accessible.Heading
            Accessible.name: page.breadcrumb
        }
        Row {
            anchors.centerIn: parent
            spacing: 4
            Repeater {
                model: ["Pending", "Approved", "History"]
                delegate: Rectangle {
                    required property string modelData
                    required property int index
                    readonly property bool selected: page.tab === index
                    objectName: "videoReviewsTab" + index
                    width: label.implicitWidth + 32
                    height: 34
                    radius: 20
                    color: selected ? AppThemeService.dividerColor : "transparent"
                    border.width: 1
                    border.color: selected ? (page.light ? "#78787f" : "#9b9b9b") : AppThemeService.dividerColor
                    Behavior on color { ColorAnimation { duration: 200 } }
                    Text {
                        id: label
                        objectName: "videoReviewsTabLabel" + parent.index
                        anchors.centerIn: parent
                        text: parent.modelData
                        font.family: ZqDtText.body.family
                        font.pixelSize: 13
                        font.weight: parent.selected ? Font.DemiBold : Font.Normal
                        color: parent.selected ? page.ink : page.subtle
                    }
                    ZqPressArea {
                        name: parent.modelData
                        role: Accessible.PageTab
                        Accessible.selected: parent.selected
                        anchors.fill: parent
                        onClicked: page.tab = parent.index
                    }
                }
            }
        }
    }

    TabPages {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
    }

    component TabPages: Item {
        Repeater {
            model: ["pending", "approved", "all"]
            delegate: Loader {
                required property string modelData
                required property int index
                anchors.fill: parent
                visible: page.tab === index
                active: visible || item !== null
                sourceComponent: ReviewList { kind: modelData }
            }
        }
    }

    component ReviewList: Item {
        id: listPage
        property string kind: ""
        readonly property var reviewsOfKind: kind === "pending" ? reviews.pending : kind === "approved" ? reviews.approved : reviews.all
        readonly property bool waiting: { reviews.pending; reviews.approved; reviews.all; return reviews.waiting(kind) }
        objectName: "videoReviewsList_" + kind
        Component.onCompleted: reviews.watch(kind)

        ZqSpinner {
            visible: listPage.waiting && listPage.reviewsOfKind.length === 0
            anchors.centerIn: parent
            width: 28; height: 28; stroke: 3
            color: page.subtle
        }
        Column {
            objectName: "videoReviewsEmpty_" + listPage.kind
            visible: !listPage.waiting && listPage.reviewsOfKind.length === 0
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 48)
            spacing: 24
            ZqGlyph {
                anchors.horizontalCenter: parent.horizontalCenter
                name: listPage.kind === "pending" ? "movie_filter" : listPage.kind === "approved" ? "check_circle_outline" : "video_collection"
                size: 80
                color: page.grey
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.5
                font.family: ZqDtText.body.family
                font.pixelSize: 16
                color: page.subtle
                text: listPage.kind === "pending" ? "No videos pending review\n\nYour automated videos will appear here for approval"
                    : listPage.kind === "approved" ? "No approved videos yet\n\nApproved videos will be listed here"
                    : "No video reviews found"
            }
        }
        ListView {
            visible: listPage.reviewsOfKind.length > 0
            anchors.fill: parent
            anchors.margins: 16
            spacing: 14
            clip: true
            model: listPage.reviewsOfKind
            ScrollBar.vertical: ZqScrollBar {}
            delegate: ReviewCard { width: ListView.view.width }
        }
    }

    component ReviewCard: Rectangle {
        id: card
        required property var modelData
        objectName: "videoReviewCard_" + modelData.reviewId
        height: Math.max(150, details.implicitHeight + 24)
        radius: 14
        color: AppThemeService.cardColor
        border.width: 1
        border.color: AppThemeService.dividerColor
        clip: true

        Item {
            id: thumb
            width: 110
            height: parent.height
            Rectangle { anchors.fill: parent; radius: 14; color: "#212121" }
            Image {
                id: picture
                anchors.fill: parent
                visible: card.modelData.thumbnailUrl.length > 0 && status === Image.Ready
                source: card.modelData.thumbnailUrl
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            ZqSpinner {
                visible: picture.status === Image.Loading
                anchors.centerIn: parent
                width: 20; height: 20; stroke: 2
                color: page.grey
            }
            ZqGlyph {
                visible: card.modelData.thumbnailUrl.length === 0 || picture.status === Image.Error
                anchors.centerIn: parent
                name: "movie"
                size: 48
                color: page.grey
            }
            Rectangle {
                anchors.centerIn: parent
                width: 36; height: 36; radius: 18
                color: page.light ? "#1a1a2e" : "white"
                ZqGlyph { anchors.centerIn: parent; name: "play_arrow"; size: 22; color: Qt.rgba(0, 0, 0, 0.87) }
            }
            Rectangle {
                objectName: "videoReviewBadge"
                x: 6; y: 6
                width: parent.width - 12
                height: badge.implicitHeight + 6
                radius: 4
                color: page.faded(Qt.color(card.modelData.badgeColor), 0.85)
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: card.modelData.badgeLabel
                    font.family: ZqDtText.body.family
                    font.pixelSize: 9
                    font.weight: Font.DemiBold
                    color: page.ink
                }
            }
            ZqPressArea {
                name: "Play " + card.modelData.title
                anchors.fill: parent
                onClicked: player.createObject(page, { videoUrl: card.modelData.videoUrl, title: card.modelData.title,
                                                       thumbnailUrl: card.modelData.thumbnailUrl })
            }
        }

        Column {
            id: details
            x: thumb.width + 12
            y: 12
            width: parent.width - thumb.width - 24
            spacing: 4
            Text {
                width: parent.width
                text: card.modelData.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: ZqDtText.body.family
                font.pixelSize: 15
                font.weight: Font.DemiBold
                font.letterSpacing: -0.2
                color: page.ink
            }
            Text {
                visible: card.modelData.description.length > 0
                width: parent.width
                text: card.modelData.description
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                lineHeight: 1.3
                font.family: ZqDtText.body.family
                font.pixelSize: 12
                color: page.subtle
            }
            Item { width: 1; height: 8 }
            Row {
                spacing: 4
                ZqGlyph { name: "access_time"; size: 12; color: page.subtle; anchors.verticalCenter: parent.verticalCenter }
                Text { text: card.modelData.dateText; font.family: ZqDtText.body.family; font.pixelSize: 12; color: page.subtle }
            }
            Item { width: 1; height: 6; visible: card.modelData.isPending || card.modelData.isProcessing }
            Column {
                visible: card.modelData.isPending
                width: parent.width
                spacing: 8
                Row {
                    width: parent.width
                    spacing: 8
                    ActionButton {
                        objectName: "videoReviewReject"
                        width: (parent.width - 8) / 2
                        label: "Reject"; glyph: "close"; tone: "#ef5350"
                        onTapped: rejectDialog.ask(card.modelData.reviewId)
                    }
                    ActionButton {
                        objectName: "videoReviewEdit"
                        width: (parent.width - 8) / 2
                        label: "Edit"; glyph: "edit"; tone: "#42a5f5"
                        onTapped: reviews.edit(card.modelData.reviewId)
                    }
                }
                ActionButton {
                    objectName: "videoReviewPublish"
                    width: parent.width
                    label: "Publish"; glyph: "send"; tone: "#4caf50"; filled: true
                    onTapped: reviews.approve(card.modelData.reviewId)
                }
            }
            Item {
                objectName: "videoReviewPublishing"
                visible: card.modelData.isProcessing
                implicitWidth: publishing.implicitWidth
                implicitHeight: publishing.implicitHeight
                Row {
                    id: publishing
                    spacing: 6
                    ZqSpinner { width: 14; height: 14; stroke: 2; color: "#64b5f6"; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: "Publishing to social media... (tap to check)"
                        font.family: ZqDtText.body.family
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: "#64b5f6"
                    }
                }
                ZqPressArea { anchors.fill: parent; name: "Publishing to social media, check now"; onClicked: reviews.checkStatus(card.modelData.reviewId) }
            }
        }
    }

    component ActionButton: Rectangle {
        id: button
        property string label: ""
        property string glyph: ""
        property color tone: "white"
        property bool filled: false
        signal tapped()
        height: 32
        radius: 8
        color: filled ? tone : page.faded(tone, 0.15)
        border.width: filled ? 0 : 1
        border.color: page.faded(tone, 0.4)
        Row {
            anchors.centerIn: parent
            spacing: 4
            ZqGlyph { name: button.glyph; size: 14; color: button.filled ? "white" : button.tone; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: button.label
                font.family: ZqDtText.body.family
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: button.filled ? "white" : button.tone
            }
        }
        ZqPressArea { name: button.label; anchors.fill: parent; onClicked: button.tapped() }
    }

    Component {
        id: player
        FullScreenVideoPlayer {
            anchors.fill: parent
            z: 10
            onClosed: destroy()
        }
    }

    Popup {
        id: rejectDialog
        PopupNode { popup: rejectDialog; name: "Reject Video?"; description: "This video will not be published. You can request a redo instead." }
        objectName: "videoReviewRejectDialog"
        focus: true
        property string reviewId: ""
        function ask(id) { reviewId = id; open() }
        parent: page
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: Math.min(400, page.width - 48)
        x: (page.width - width) / 2
        y: (page.height - height) / 2
        padding: 24
        background: Rectangle { radius: 16; color: AppThemeService.sheetBackground; border.color: AppThemeService.cardBorderColor }
        contentItem: Column {
            spacing: 16
            Text { text: "Reject Video?"; Accessible.role: Accessible.Heading; Accessible.name: text; font.family: ZqDtText.title.family; font.pixelSize: 18; color: page.ink }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "This video will not be published. You can request a redo instead."
                font.family: ZqDtText.body.family
                font.pixelSize: 14
                color: page.subtle
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Text {
                    objectName: "videoReviewRejectCancel"
                    text: "Cancel"
                    padding: 8
                    font.family: ZqDtText.body.family
                    font.pixelSize: 14
                    color: page.subtle
                    ZqPressArea { name: "Cancel"; anchors.fill: parent; onClicked: rejectDialog.close() }
                }
                Rectangle {
                    objectName: "videoReviewRejectConfirm"
                    width: rejectLabel.implicitWidth + 24
                    height: 34
                    radius: 8
                    color: "#f44336"
                    Text { id: rejectLabel; anchors.centerIn: parent; text: "Reject"; color: "white"; font.pixelSize: 14 }
                    ZqPressArea {
                        name: "Reject"
                        anchors.fill: parent
                        onClicked: { rejectDialog.close(); reviews.reject(rejectDialog.reviewId) }
                    }
                }
            }
        }
    }

    // The publishing checks' floating messages.
    Rectangle {
        id: floating
        objectName: "videoReviewsFloating"
        property string message: ""
        function show(text, tint, millis) {
            message = text
            color = tint.length > 0 ? tint : AppThemeService.cardColor
            visible = true
            hideTimer.interval = millis
            hideTimer.restart()
        }
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(480, parent.width - 32)
        height: floatingText.implicitHeight + 24
        radius: 10
        Text {
            id: floatingText
            anchors.centerIn: parent
            width: parent.width - 24
            wrapMode: Text.Wrap
            text: floating.message
            font.family: ZqDtText.body.family
            font.pixelSize: 14
            color: "white"
        }
        Timer { id: hideTimer; onTriggered: floating.visible = false }
    }
}
