import QtQuick
import QtQuick.Layouts
import Quarnhold

// Everything the scheduler reports about one post: status, media, text, platforms, live links,
// the timeline, details, the last error, the scheduler's reason, hashtags and the actions the
// caller passed. It renders the post as it was when it opened and asks no server itself; an
// action closes the sheet first and then goes back to the caller.
SchedulerSheet {
    id: sheet
    objectName: "postDetailSheet"
    property var post: ({})
    property Item backdrop: null
    signal publishRequested(string draftId)
    signal rescheduleRequested(string draftId)
    signal cancelRequested(string draftId)
    signal linkOpened(string url)
    signal copyRequested(string text)

    function show(detail) { post = detail; open() }

    readonly property bool light: AppThemeService.isLightMode
    readonly property color violet: "#8B7CF6"
    readonly property color green: "#34D399"
    readonly property color amber: "#F59E0B"
    readonly property color red: "#FF6B6B"
    readonly property color primaryText: light ? "#1A1A2E" : "white"
    readonly property color muted: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color subtle: light ? "#78787F" : "#9B9B9B"
    readonly property var p: post || ({})

    component Title: Row {
        property string icon: ""
        property string text: ""
        property color tint: sheet.violet
        spacing: 6
        ZqGlyph { name: parent.icon; size: 16; color: parent.tint; anchors.verticalCenter: parent.verticalCenter }
        Text { text: parent.text; font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold; color: parent.tint; anchors.verticalCenter: parent.verticalCenter }
    }
    component ActionButton: Rectangle {
        id: button
        property string icon: ""
        property string label: ""
        property color from: "#8B7CF6"
        property color to: "#9D8DF7"
        property color ink: sheet.light ? "#3A3A3A" : "white"
        signal tapped()
        height: 46; radius: 14
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: button.from }
            GradientStop { position: 1; color: button.to }
        }
        opacity: tap.pressed ? 0.8 : 1
        Row {
            anchors.centerIn: parent; spacing: 6
            ZqGlyph { name: button.icon; size: 18; color: button.ink; anchors.verticalCenter: parent.verticalCenter }
            Text { visible: button.label !== ""; text: button.label; elide: Text.ElideRight; font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold; color: button.ink; anchors.verticalCenter: parent.verticalCenter }
        }
        ZqPressArea { name: button.label !== "" ? button.label : button.icon; id: tap; anchors.fill: parent; onClicked: button.tapped() }
    }
    component Picture: Rectangle {
        property string source: ""
        radius: 14; clip: true
        color: AppThemeService.cardColor
        border.width: 1; border.color: AppThemeService.dividerColor
        Image {
            id: img
            anchors.fill: parent
            source: parent.source
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        ZqSpinner { anchors.centerIn: parent; width: 20; height: 20; color: sheet.violet; visible: img.status === Image.Loading }
        ZqGlyph { anchors.centerIn: parent; name: "broken_image_rounded"; size: 28; color: sheet.subtle; visible: img.status === Image.Error }
    }

    // Status header.
    Rectangle {
        id: statusHeader
        objectName: "postDetailStatus"
        width: parent.width
        height: 72
        radius: 16
        readonly property color tint: sheet.p.statusColor || sheet.muted
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.alpha(statusHeader.tint, 0.12) }
            GradientStop { position: 1; color: Qt.alpha(statusHeader.tint, 0.04) }
        }
        border.width: 1; border.color: Qt.alpha(tint, 0.2)
        RowLayout {
            anchors { fill: parent; margins: 14 }
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 40; Layout.preferredHeight: 40; radius: 20
                color: Qt.alpha(statusHeader.tint, 0.15)
                ZqGlyph { anchors.centerIn: parent; name: sheet.p.statusIcon || "help_outline_rounded"; size: 20; color: statusHeader.tint }
            }
            Column {
                Layout.fillWidth: true
                Text {
                    objectName: "postDetailStatusLabel"
                    text: sheet.p.statusLabel || ""
                    font.family: "Poppins"; font.pixelSize: 16; font.weight: Font.DemiBold
                    color: statusHeader.tint
                }
                Text {
                    visible: (sheet.p.byLine || "") !== ""
                    text: sheet.p.byLine || ""
                    font.family: "Poppins"; font.pixelSize: 12
                    color: sheet.muted
                }
            }
            Rectangle {
                height: 26; radius: 13
                Layout.preferredWidth: typeRow.implicitWidth + 18
                color: AppThemeService.cardColor
                border.width: 1; border.color: AppThemeService.dividerColor
                Row {
                    id: typeRow
                    anchors.centerIn: parent; spacing: 4
                    ZqGlyph { name: sheet.p.typeIcon || ""; size: 13; color: sheet.muted; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: sheet.p.typeLabel || ""; font.family: "Poppins"; font.pixelSize: 11; color: sheet.muted }
                }
            }
        }
    }

    // Media.
    Column {
        objectName: "postDetailMedia"
        visible: sheet.p.hasMedia === true
        width: parent.width
        spacing: 10
        Rectangle {
            visible: sheet.p.hasVideo === true
            width: parent.width
            height: thumb.visible ? 200 : 110
            radius: 14; clip: true
            color: AppThemeService.cardColor
            border.width: 1; border.color: AppThemeService.dividerColor
            Picture { id: thumb; anchors.fill: parent; visible: (sheet.p.videoThumbnail || "") !== ""; source: sheet.p.videoThumbnail || "" }
            Rectangle {
                visible: thumb.visible
                anchors.centerIn: parent
                width: 48; height: 48; radius: 24
                color: Qt.alpha(AppThemeService.sheetBackground, sheet.light ? 0.78 : 0.55)
                border.width: 1; border.color: AppThemeService.dividerColor
                ZqGlyph { anchors.centerIn: parent; name: "play_arrow_rounded"; size: 26; color: sheet.light ? "#1A1A2E" : "white" }
            }
            Column {
                visible: !thumb.visible
                anchors.centerIn: parent; spacing: 6
                ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "play_circle_fill_rounded"; size: 36; color: Qt.alpha(sheet.violet, 0.6) }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Video"; font.family: "Poppins"; font.pixelSize: 12; color: sheet.muted }
            }
        }
        Picture {
            visible: (sheet.p.gallery || []).length === 1
            width: parent.width; height: 220
            source: visible ? sheet.p.gallery[0] : ""
        }
        ListView {
            visible: (sheet.p.gallery || []).length > 1
            width: parent.width; height: 180
            orientation: ListView.Horizontal
            spacing: 8; clip: true
            model: visible ? sheet.p.gallery : []
            delegate: Picture { required property string modelData; width: 160; height: 180; source: modelData }
        }
        Rectangle {
            visible: sheet.p.hasAudio === true
            width: parent.width; height: 90
            radius: 14
            color: AppThemeService.cardColor
            border.width: 1; border.color: AppThemeService.dividerColor
            Column {
                anchors.centerIn: parent; spacing: 6
                ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "headphones_rounded"; size: 30; color: Qt.alpha(sheet.violet, 0.6) }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Audio track"; font.family: "Poppins"; font.pixelSize: 12; color: sheet.muted }
            }
        }
    }

    // Content.
    PostDetailGlassCard {
        objectName: "postDetailContent"
        visible: (sheet.p.contentText || "") !== ""
        backdrop: sheet.backdrop
        Column {
            width: parent.width
            spacing: 8
            Item {
                width: parent.width; height: 20
                Title { icon: "edit_note_rounded"; text: "Content" }
                ZqGlyph {
                    objectName: "postDetailCopy"
                    anchors.right: parent.right
                    name: "content_copy_rounded"; size: 16; color: sheet.subtle
                    ZqPressArea { name: "Copy"; anchors.fill: parent; onClicked: sheet.copyRequested(sheet.p.contentText) }
                }
            }
            Text {
                width: parent.width
                text: sheet.p.contentText || ""
                wrapMode: Text.WordWrap; lineHeight: 1.5
                font.family: "Poppins"; font.pixelSize: 13
                color: sheet.primaryText
            }
            Text {
                visible: (sheet.p.contentDescription || "") !== ""
                width: parent.width
                text: sheet.p.contentDescription || ""
                wrapMode: Text.WordWrap
                font.family: "Poppins"; font.pixelSize: 12; font.italic: true
                color: sheet.subtle
            }
        }
    }

    // Platforms.
    PostDetailGlassCard {
        objectName: "postDetailPlatforms"
        backdrop: sheet.backdrop
        Column {
            width: parent.width
            spacing: 10
            Title { icon: "share_rounded"; text: "Platforms" }
            Text {
                visible: (sheet.p.chips || []).length === 0
                text: "No platforms specified"
                font.family: "Poppins"; font.pixelSize: 12; color: sheet.subtle
            }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: sheet.p.chips || []
                    delegate: Rectangle {
                        required property var modelData
                        height: 30; radius: 15
                        width: chipRow.implicitWidth + 20
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Qt.alpha(modelData.color, modelData.published ? 0.12 : 0.08) }
                            GradientStop { position: 1; color: Qt.alpha(modelData.color, modelData.published ? 0.06 : 0.03) }
                        }
                        border.width: 1; border.color: Qt.alpha(modelData.color, 0.25)
                        Row {
                            id: chipRow
                            anchors.centerIn: parent; spacing: 5
                            PlatformLogo { visible: modelData.icon === "logo"; platform: "quarnhold"; size: 15; anchors.verticalCenter: parent.verticalCenter }
                            ZqGlyph { visible: modelData.icon !== "logo"; name: modelData.icon; size: 14; color: modelData.color; anchors.verticalCenter: parent.verticalCenter }
                            Text { text: modelData.label; font.family: "Poppins"; font.pixelSize: 12; font.weight: Font.DemiBold; color: modelData.color; anchors.verticalCenter: parent.verticalCenter }
                            ZqGlyph { visible: modelData.published; name: "check_circle_rounded"; size: 14; color: sheet.green; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                }
            }
            Text { visible: (sheet.p.redditLine || "") !== ""; text: sheet.p.redditLine || ""; font.family: "Poppins"; font.pixelSize: 12; color: "#FFC9B0" }
            Text { visible: (sheet.p.facebookLine || "") !== ""; text: sheet.p.facebookLine || ""; font.family: "Poppins"; font.pixelSize: 12; color: "#BDD8FF" }
        }
    }

    // Live posts.
    PostDetailGlassCard {
        objectName: "postDetailLinks"
        visible: sheet.p.status === "posted" && (sheet.p.links || []).length > 0
        backdrop: sheet.backdrop
        borderColor: Qt.alpha(sheet.green, 0.15)
        color: Qt.alpha(sheet.green, 0.04)
        Column {
            width: parent.width
            spacing: 8
            Title { icon: "link_rounded"; text: "Live Posts"; tint: sheet.green }
            Repeater {
                model: sheet.p.links || []
                delegate: Rectangle {
                    required property var modelData
                    width: parent.width; height: 36; radius: 10
                    color: Qt.alpha(sheet.green, 0.08)
                    Row {
                        anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                        spacing: 6
                        ZqGlyph { name: modelData.icon; size: 15; color: sheet.green; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: modelData.label; font.family: "Poppins"; font.pixelSize: 12; color: sheet.green; anchors.verticalCenter: parent.verticalCenter }
                        ZqGlyph { name: "open_in_new_rounded"; size: 13; color: Qt.alpha(sheet.green, 0.6); anchors.verticalCenter: parent.verticalCenter }
                    }
                    ZqPressArea { name: modelData.label; anchors.fill: parent; onClicked: sheet.linkOpened(modelData.url) }
                }
            }
        }
    }

    // Timeline.
    PostDetailGlassCard {
        objectName: "postDetailTimeline"
        backdrop: sheet.backdrop
        Column {
            width: parent.width
            spacing: 10
            Title { icon: "timeline_rounded"; text: "Timeline" }
            Column {
                width: parent.width
                Repeater {
                    model: sheet.p.timeline || []
                    delegate: Row {
                        id: stepRow
                        required property var modelData
                        required property int index
                        readonly property color tint: modelData.color !== "" ? modelData.color
                                                       : (modelData.done ? sheet.violet : AppThemeService.dividerColor)
                        readonly property bool last: index === (sheet.p.timeline || []).length - 1
                        spacing: 12
                        Column {
                            width: 12
                            Rectangle {
                                width: 12; height: 12; radius: 6
                                color: stepRow.modelData.done ? Qt.alpha(stepRow.tint, 0.2) : "transparent"
                                border.width: stepRow.modelData.done ? 2.5 : 1.5
                                border.color: stepRow.tint
                                Rectangle { visible: stepRow.modelData.done; anchors.centerIn: parent; width: 5; height: 5; radius: 2.5; color: stepRow.tint }
                            }
                            Rectangle {
                                visible: !stepRow.last
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 1.5; height: 32
                                color: stepRow.modelData.done ? Qt.alpha(stepRow.tint, 0.3) : AppThemeService.cardColor
                            }
                        }
                        Column {
                            y: -3
                            Text {
                                text: stepRow.modelData.label
                                font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.Medium
                                color: stepRow.modelData.done ? sheet.primaryText : sheet.subtle
                            }
                            Text {
                                visible: stepRow.modelData.time !== ""
                                text: stepRow.modelData.time
                                font.family: "Poppins"; font.pixelSize: 11
                                color: sheet.subtle
                            }
                        }
                    }
                }
            }
        }
    }

    // Details.
    PostDetailGlassCard {
        objectName: "postDetailDetails"
        visible: (sheet.p.details || []).length > 0
        backdrop: sheet.backdrop
        Column {
            width: parent.width
            spacing: 8
            Title { icon: "info_outline_rounded"; text: "Details" }
            Repeater {
                model: sheet.p.details || []
                delegate: RowLayout {
                    required property var modelData
                    width: parent.width
                    spacing: 6
                    ZqGlyph { name: modelData.icon; size: 14; color: sheet.subtle }
                    Text { text: modelData.label + ":"; font.family: "Poppins"; font.pixelSize: 12; color: sheet.subtle }
                    Text { Layout.fillWidth: true; text: modelData.value; elide: Text.ElideRight; font.family: "Poppins"; font.pixelSize: 12; color: sheet.primaryText }
                }
            }
        }
    }

    // Error.
    PostDetailGlassCard {
        objectName: "postDetailError"
        visible: sheet.p.showError === true
        backdrop: sheet.backdrop
        borderColor: Qt.alpha(sheet.red, 0.2)
        color: Qt.alpha(sheet.red, 0.04)
        Column {
            width: parent.width
            spacing: 6
            Title { icon: "error_outline_rounded"; text: "Error Details"; tint: sheet.red }
            Text { width: parent.width; text: sheet.p.errorText || ""; wrapMode: Text.WordWrap; font.family: "Poppins"; font.pixelSize: 12; color: Qt.alpha(sheet.red, 0.85) }
            Text { visible: (sheet.p.attemptsText || "") !== ""; text: sheet.p.attemptsText || ""; font.family: "Poppins"; font.pixelSize: 11; color: sheet.subtle }
        }
    }

    // Schedule reason.
    PostDetailGlassCard {
        objectName: "postDetailReason"
        visible: (sheet.p.reason || "") !== ""
        backdrop: sheet.backdrop
        borderColor: Qt.alpha(sheet.amber, 0.15)
        color: Qt.alpha(sheet.amber, 0.04)
        RowLayout {
            width: parent.width
            spacing: 10
            ZqGlyph { Layout.alignment: Qt.AlignTop; name: "auto_awesome"; size: 18; color: Qt.alpha(sheet.amber, 0.8) }
            Column {
                Layout.fillWidth: true
                spacing: 4
                Text { text: "Schedule Reason"; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.DemiBold; color: sheet.amber }
                Text { width: parent.width; text: sheet.p.reason || ""; wrapMode: Text.WordWrap; font.family: "Poppins"; font.pixelSize: 12; font.italic: true; color: sheet.muted }
            }
        }
    }

    // Hashtags.
    PostDetailGlassCard {
        objectName: "postDetailHashtags"
        visible: (sheet.p.hashtags || []).length > 0
        backdrop: sheet.backdrop
        Column {
            width: parent.width
            spacing: 10
            Title { icon: "tag_rounded"; text: "Hashtags" }
            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: sheet.p.hashtags || []
                    delegate: Rectangle {
                        required property string modelData
                        height: 26; radius: 13; width: tagText.implicitWidth + 18
                        color: Qt.alpha(sheet.violet, 0.08)
                        border.width: 1; border.color: Qt.alpha(sheet.violet, 0.15)
                        Text { id: tagText; anchors.centerIn: parent; text: modelData; font.family: "Poppins"; font.pixelSize: 12; color: sheet.violet }
                    }
                }
            }
        }
    }

    // Actions: close first, then hand back to the caller.
    Item { visible: actions.visible; width: 1; height: 4 }
    RowLayout {
        id: actions
        objectName: "postDetailActions"
        visible: sheet.p.showActions === true && (sheet.p.canPublishNow || sheet.p.canReschedule || sheet.p.canCancel)
        width: parent.width
        spacing: 8
        ActionButton {
            objectName: "postDetailPublishNow"
            visible: sheet.p.canPublishNow === true
            Layout.fillWidth: true
            icon: "send_rounded"; label: "Publish Now"; ink: "white"
            onTapped: { const id = sheet.p.draftId; sheet.close(); sheet.publishRequested(id) }
        }
        ActionButton {
            objectName: "postDetailReschedule"
            visible: sheet.p.canReschedule === true
            Layout.fillWidth: true
            icon: "schedule_rounded"; label: "Reschedule"; ink: "white"
            from: "#2D4A6F"; to: "#1E3A5F"
            onTapped: { const id = sheet.p.draftId; sheet.close(); sheet.rescheduleRequested(id) }
        }
        ActionButton {
            objectName: "postDetailCancel"
            visible: sheet.p.canCancel === true
            Layout.preferredWidth: 48
            icon: "close_rounded"; ink: sheet.red
            from: Qt.alpha(sheet.red, 0.15); to: Qt.alpha(sheet.red, 0.08)
            onTapped: { const id = sheet.p.draftId; sheet.close(); sheet.cancelRequested(id) }
        }
    }
}
