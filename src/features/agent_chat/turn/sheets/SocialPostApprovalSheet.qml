import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Quarnhold

// The review sheet of one social post: its media, title and caption with the platform's
// character limit, where it goes, when, and the decision. Every rule is the controller's.
Rectangle {
    id: view
    objectName: "socialPostApprovalSheet"
    required property SocialPostSheetController sheet
    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: AppThemeService.accentColor
    readonly property color ink: light ? "#1A1A2E" : "white"
    readonly property color muted: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color errorColor: AppThemeService.dangerColor
    readonly property bool closed: sheet.closedLine !== ""

    implicitWidth: 620
    implicitHeight: Math.min(column.implicitHeight + bar.height + 24, (Window.height > 0 ? Window.height : 900) - 32)
    gradient: Gradient {
        GradientStop { position: 0; color: AppThemeService.sheetBackground }
        GradientStop { position: 1; color: AppThemeService.solidBackgroundColor }
    }
    radius: 24
    border.width: 1
    border.color: AppThemeService.dividerColor
    Connections {
        target: view.sheet
        function onCloseRequested() { view.sheet.dispose() }
    }

    // One platform's extra detail: its icon, a fixed prefix, and a labelled field in its colour.
    component DetailField: Row {
        id: detail
        property string platform
        property string glyph
        property string label
        property string prefix
        readonly property color tint: GlyphCatalog.platformColor(platform, AppThemeService.isLightMode, AppThemeService.colorTheme)
        property string text
        property string hint
        property string key
        signal edited(string text)
        spacing: 8
        MaterialIcon {
            y: detailColumn.y + detailInput.y + (detailInput.height - height) / 2
            name: detail.glyph
            size: 18
            color: Qt.rgba(detail.tint.r, detail.tint.g, detail.tint.b, 0.7)
        }
        Text {
            y: detailColumn.y + detailInput.y + (detailInput.height - height) / 2
            visible: detail.prefix !== ""
            text: detail.prefix
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Qt.rgba(detail.tint.r, detail.tint.g, detail.tint.b, 0.8)
        }
        Column {
            id: detailColumn
            width: detail.width - x
            spacing: 3
            Text {
                text: detail.label
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: detailInput.activeFocus ? detail.tint : view.muted
            }
            AppTextField {
                id: detailInput
                objectName: detail.key
                width: parent.width
                text: detail.text
                placeholderText: detail.hint
                onTextEdited: detail.edited(text)
                color: view.ink
                frameColor: Qt.rgba(detail.tint.r, detail.tint.g, detail.tint.b, activeFocus ? 0.6 : 0.25)
            }
        }
    }

    // A tap on an empty part of the sheet ends editing: not a control.
    Item { anchors.fill: parent; Accessible.ignored: true; TapHandler { onTapped: view.forceActiveFocus() } }

    Flickable {
        id: body
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bar.top
        contentHeight: column.implicitHeight + 12
        clip: true
        boundsBehavior: Flickable.DragOverBounds

        Column {
            id: column
            x: 20
            width: view.width - 40
            spacing: 14

            Item { width: 1; height: 6 }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 4
                radius: 2
                color: AppThemeService.dividerColor
            }

            // Header: the agent, "Review post", the draft's line, the close button.
            Item {
                objectName: "review_header"
                width: parent.width
                height: Math.max(44, headerText.implicitHeight)
                // The avatar's face: its picture, else its first letter; the agent's without an avatar.
                Item {
                    id: face
                    objectName: "review_face"
                    width: 40
                    height: 40
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property bool forAvatar: view.sheet.avatarId !== ""
                    AgentFace {
                        anchors.fill: parent
                        size: 40
                        circular: true
                        visible: !face.forAvatar
                    }
                    Rectangle {
                        objectName: "review_face_initial"
                        anchors.fill: parent
                        visible: face.forAvatar && avatarPicture.status !== Image.Ready
                        radius: width / 2
                        color: Qt.rgba(view.accent.r, view.accent.g, view.accent.b, 0.18)
                        Text {
                            anchors.centerIn: parent
                            text: view.sheet.avatarName.trim().charAt(0).toUpperCase()
                            color: view.accent
                            font.family: "Poppins"
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                        }
                    }
                    Image {
                        id: avatarPicture
                        objectName: "review_face_picture"
                        anchors.fill: parent
                        visible: face.forAvatar && status === Image.Ready
                        source: face.forAvatar ? view.sheet.avatarPhoto : ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize: Qt.size(80, 80)
                        layer.enabled: visible && GraphicsInfo.api !== GraphicsInfo.Software
                        layer.effect: OpacityMask {
                            maskSource: Rectangle { width: avatarPicture.width; height: avatarPicture.height; radius: width / 2 }
                        }
                    }
                }
                Column {
                    id: headerText
                    anchors.left: face.right
                    anchors.leftMargin: 12
                    anchors.right: closeButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        text: "Review post"
                        font.family: "Poppins"
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: view.ink
                    }
                    Text {
                        objectName: "review_header_line"
                        width: parent.width
                        visible: text !== ""
                        text: view.sheet.headerLine
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: view.muted
                    }
                }
                ZqIconButton {
                    id: closeButton
                    objectName: "review_close"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "close"
                    tooltip: "Close"
                    action: () => view.sheet.closeSheet()
                }
            }

            // The media the post goes out with, and its edit, download and copy row.
            PostMediaPreview {
                width: parent.width
                sheet: view.sheet
            }

            // The post's words; framed while the caption is being edited.
            Rectangle {
                id: content
                objectName: "review_content"
                readonly property bool editing: captionField.activeFocus
                width: parent.width
                height: contentColumn.implicitHeight + (editing ? 24 : 0)
                radius: 14
                color: editing ? Qt.rgba(view.accent.r, view.accent.g, view.accent.b, 0.06) : "transparent"
                border.width: editing ? 1 : 0
                border.color: Qt.rgba(view.accent.r, view.accent.g, view.accent.b, 0.5)

                Column {
                    id: contentColumn
                    x: content.editing ? 12 : 0
                    y: content.editing ? 12 : 0
                    width: parent.width - (content.editing ? 24 : 0)
                    spacing: 8

                    Text {
                        visible: view.sheet.usesTitle
                        text: "Title"
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: view.muted
                    }
                    AppTextField {
                        id: titleField
                        objectName: "review_title"
                        visible: view.sheet.usesTitle && (activeFocus || view.sheet.title === "")
                        width: parent.width
                        text: view.sheet.title
                        placeholderText: "Add a short title"
                        maximumLength: 255
                        color: view.ink
                        onTextEdited: view.sheet.title = text
                    }
                    Text {
                        objectName: "review_title_folded"
                        visible: view.sheet.usesTitle && !titleField.visible
                        width: parent.width
                        text: view.sheet.title
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: view.ink
                        ZqPressArea { anchors.fill: parent; name: "Edit the title"; onClicked: titleField.forceActiveFocus() }
                    }
                    Item {
                        width: parent.width
                        height: 18
                        visible: content.editing || view.sheet.saveStatus !== ""
                        Text {
                            text: content.editing ? "Editing" : "Caption"
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: content.editing ? view.accent : view.muted
                        }
                        Text {
                            objectName: "review_save_status"
                            anchors.right: parent.right
                            text: view.sheet.saveStatus
                            font.pixelSize: 12
                            color: text === "Not saved" ? (view.light ? "#9A6700" : "#E0A93C") : view.muted
                        }
                    }
                    AppTextArea {
                        id: captionField
                        objectName: "review_caption"
                        width: parent.width
                        height: Math.max(implicitHeight, (activeFocus ? 6 : 2) * 22 + 16)
                        text: view.sheet.caption
                        placeholderText: "Write the caption"
                        wrapMode: TextEdit.Wrap
                        color: view.ink
                        font.pixelSize: 14
                        background: Rectangle {
                            radius: 10
                            color: view.light ? Qt.rgba(0.06, 0.09, 0.16, 0.03) : Qt.rgba(1, 1, 1, 0.03)
                            border.width: 1
                            border.color: view.light ? Qt.rgba(0.06, 0.09, 0.16, 0.1) : Qt.rgba(1, 1, 1, 0.08)
                        }
                        onTextChanged: if (text !== view.sheet.caption) view.sheet.caption = text
                        CaptionLimitHighlighter {
                            document: captionField.textDocument
                            limit: view.sheet.captionLimit
                            errorColor: view.errorColor
                        }
                    }
                    // The meter of the smallest limit among the chosen platforms.
                    Flow {
                        objectName: "review_meter"
                        width: parent.width
                        visible: view.sheet.meter.visible
                        spacing: 4
                        readonly property color tone: view.sheet.meter.level === "over" ? view.errorColor
                                                      : view.sheet.meter.level === "near" ? "#E0A800"
                                                      : Qt.rgba(view.muted.r, view.muted.g, view.muted.b, 0.55)
                        MaterialIcon {
                            visible: view.sheet.meter.warning !== ""
                            name: "error_outline"
                            size: 14
                            color: parent.tone
                        }
                        Text {
                            visible: text !== ""
                            text: view.sheet.meter.warning
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: parent.tone
                        }
                        Text {
                            objectName: "review_meter_count"
                            text: view.sheet.meter.count
                            font.pixelSize: 12
                            font.weight: view.sheet.meter.level === "over" ? Font.Bold : Font.Medium
                            color: parent.tone
                        }
                        Text {
                            visible: text !== ""
                            text: view.sheet.meter.platformName
                            font.pixelSize: 11
                            color: Qt.rgba(view.muted.r, view.muted.g, view.muted.b, 0.45)
                        }
                    }
                }
            }

            // Where it goes, posted from this computer: a row per place with the avatar's account.
            Column {
                objectName: "review_destinations"
                visible: view.sheet.viaBrowser
                width: parent.width
                spacing: 8
                Text {
                    text: "Where it goes"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: view.ink
                }
                Rectangle {
                    width: parent.width
                    height: rows.implicitHeight
                    radius: 12
                    color: AppThemeService.cardColor
                    border.width: 1
                    border.color: AppThemeService.dividerColor
                    Column {
                        id: rows
                        width: parent.width
                        Repeater {
                            model: view.sheet.destinations
                            Item {
                                id: dest
                                required property var modelData
                                required property int index
                                objectName: "review_destination_" + modelData.id
                                width: rows.width
                                height: Math.max(44, accountText.implicitHeight + 16)
                                Rectangle {
                                    visible: dest.index > 0
                                    width: parent.width
                                    height: 1
                                    color: AppThemeService.dividerColor
                                }
                                ZqPressArea {
                                    anchors.fill: parent
                                    name: dest.modelData.place
                                    checkable: true
                                    checked: dest.modelData.selected
                                    enabled: !view.sheet.submitting
                                    onClicked: view.sheet.togglePlatform(dest.modelData.id)
                                }
                                Rectangle {
                                    id: box
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 18
                                    height: 18
                                    radius: 4
                                    color: dest.modelData.selected ? view.accent : "transparent"
                                    border.width: dest.modelData.selected ? 0 : 1.5
                                    border.color: view.muted
                                    ZqGlyph {
                                        visible: dest.modelData.selected
                                        anchors.centerIn: parent
                                        name: "check"
                                        size: 13
                                        color: "white"
                                    }
                                }
                                Text {
                                    id: place
                                    anchors.left: box.right
                                    anchors.leftMargin: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 130
                                    elide: Text.ElideRight
                                    text: dest.modelData.place
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: dest.modelData.selected ? view.ink : view.muted
                                }
                                Text {
                                    id: accountText
                                    objectName: "review_destination_account_" + dest.modelData.id
                                    anchors.left: place.right
                                    anchors.leftMargin: 8
                                    anchors.right: setupButton.visible ? setupButton.left : parent.right
                                    anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: dest.modelData.account
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: dest.modelData.missing ? "#F5B14C" : view.muted
                                    HoverHandler { id: accountHover }
                                    ToolTip.visible: accountHover.hovered && dest.modelData.detail !== ""
                                    ToolTip.text: dest.modelData.detail
                                }
                                ZqGhostButton {
                                    id: setupButton
                                    objectName: "review_setup_" + dest.modelData.id
                                    visible: dest.modelData.setupLabel !== ""
                                    anchors.right: parent.right
                                    anchors.rightMargin: 6
                                    anchors.verticalCenter: parent.verticalCenter
                                    label: dest.modelData.setupLabel
                                    action: view.sheet.submitting ? null : () => accountDialog.openFor(dest.modelData.id)
                                }
                            }
                        }
                    }
                }
                AppTextField {
                    objectName: "review_destination_subreddit"
                    visible: view.sheet.redditChosen
                    width: parent.width
                    text: view.sheet.subreddit
                    placeholderText: "e.g. QuarnholdAI"
                    color: view.ink
                    onTextEdited: view.sheet.subreddit = text
                }
            }

            // Where it goes.
            Column {
                visible: !view.sheet.viaBrowser
                width: parent.width
                spacing: 8
                Item {
                    width: parent.width
                    height: 20
                    Text {
                        text: "Post to"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: view.ink
                    }
                    Text {
                        objectName: "review_select_all"
                        anchors.right: parent.right
                        visible: view.sheet.showSelectAll
                        text: view.sheet.selectAllLabel
                        font.pixelSize: 12
                        color: view.accent
                        ZqPressArea { anchors.fill: parent; name: view.sheet.selectAllLabel; onClicked: view.sheet.toggleAll() }
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: view.sheet.platformChips
                        ZqHoverable {
                            accessibleName: modelData.label
                            required property var modelData
                            objectName: "review_platform_" + modelData.id
                            radius: 12
                            implicitWidth: chipRow.implicitWidth + 24
                            implicitHeight: Math.max(40, chipRow.implicitHeight + 12)
                            action: () => view.sheet.togglePlatform(modelData.id)
                            Rectangle {
                                width: parent.width
                                height: parent.height
                                radius: 12
                                color: modelData.selected ? Qt.rgba(view.accent.r, view.accent.g, view.accent.b, 0.14)
                                                          : AppThemeService.cardColor
                                border.width: 1
                                border.color: modelData.selected ? Qt.rgba(view.accent.r, view.accent.g, view.accent.b, 0.55)
                                                                 : AppThemeService.cardBorderColor
                                Behavior on color { ColorAnimation { duration: 200 } }
                            }
                            Row {
                                id: chipRow
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                PlatformLogo {
                                    platform: modelData.id
                                    size: 18
                                    dimmed: !modelData.selected
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Column {
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text {
                                        text: modelData.label
                                        font.pixelSize: 13
                                        font.weight: Font.Medium
                                        color: view.ink
                                        opacity: modelData.selected ? 1 : 0.7
                                    }
                                    Text {
                                        objectName: "review_platform_subtitle_" + modelData.id
                                        visible: text !== ""
                                        text: modelData.subtitle
                                        font.pixelSize: 11
                                        readonly property color brand: GlyphCatalog.platformColor(modelData.id, AppThemeService.isLightMode,
                                                                                                  AppThemeService.colorTheme)
                                        color: modelData.selected ? Qt.rgba(brand.r, brand.g, brand.b, 0.7) : view.muted
                                    }
                                }
                                ZqGlyph {
                                    visible: modelData.selected
                                    name: "check"
                                    size: 14
                                    color: view.accent
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                }
                Text {
                    visible: view.sheet.platformChips.length > 0 && view.sheet.blocker === "Pick at least one place to post."
                    text: "Select at least one platform to publish to"
                    font.pixelSize: 12
                    color: view.light ? "#C0392B" : "#F87171"
                }
                DetailField {
                    visible: view.sheet.redditChosen
                    width: parent.width
                    platform: "reddit"
                    glyph: "tag"
                    label: "Subreddit"
                    prefix: "r/"
                    key: "review_subreddit"
                    text: view.sheet.subreddit
                    hint: "e.g. funny"
                    onEdited: text => view.sheet.subreddit = text
                }
                DetailField {
                    visible: view.sheet.facebookChosen
                    width: parent.width
                    platform: "facebook"
                    glyph: "pages"
                    label: "Facebook page ID"
                    key: "review_facebook_page"
                    text: view.sheet.facebookPageId
                    hint: "e.g. 123456789"
                    onEdited: text => view.sheet.facebookPageId = text
                }
            }

            // When it goes out.
            Column {
                objectName: "review_when"
                width: parent.width
                visible: view.sheet.showWhen
                spacing: 6
                Text {
                    text: "When"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: view.ink
                }
                Item {
                    width: parent.width
                    height: 30
                    Text {
                        objectName: "review_when_time"
                        anchors.verticalCenter: parent.verticalCenter
                        text: view.sheet.whenText
                        font.pixelSize: 14
                        color: view.ink
                    }
                    ZqGhostButton {
                        objectName: "review_change_time"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        label: "Change time"
                        action: view.sheet.submitting ? null : () => picker.openAt(view.sheet.pickerStart())
                    }
                }
                Text {
                    width: parent.width
                    visible: text !== ""
                    wrapMode: Text.Wrap
                    text: view.sheet.browserNotice
                    font.pixelSize: 12
                    color: view.muted
                }
                Text {
                    objectName: "review_blocker"
                    width: parent.width
                    visible: text !== ""
                    wrapMode: Text.Wrap
                    text: view.sheet.blocker
                    font.pixelSize: 12
                    color: "#F5B14C"
                }
            }
            Item { width: 1; height: 4 }
        }
    }

    // The decision.
    Rectangle {
        id: bar
        objectName: "review_bar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 1
        height: barColumn.implicitHeight + 24
        radius: 22
        color: AppThemeService.cardColor

        Column {
            id: barColumn
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 8

            Text {
                objectName: "review_closed"
                visible: view.closed
                width: parent.width
                text: view.sheet.closedLine
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: view.muted
            }
            Row {
                visible: !view.closed
                width: parent.width
                spacing: 10
                ZqGhostButton {
                    objectName: "review_secondary"
                    width: (parent.width - 10) / 2
                    icon: view.sheet.primaryIsClock ? "send" : "schedule"
                    label: view.sheet.secondaryLabel
                    action: view.sheet.submitting ? null : () => {
                        if (view.sheet.isPostDraft && !view.sheet.primaryIsClock)
                            picker.openAt(view.sheet.pickerStart())
                        else
                            view.sheet.secondary()
                    }
                }
                ZqButton {
                    objectName: "review_primary"
                    width: (parent.width - 10) / 2
                    icon: view.sheet.primaryIsClock ? "schedule" : "send"
                    label: view.sheet.primaryLabel
                    busy: view.sheet.submitting
                    action: () => view.sheet.primary()
                }
            }
            Item {
                width: parent.width
                height: 30
                ZqGhostButton {
                    objectName: "review_talk"
                    anchors.left: parent.left
                    icon: "chat_bubble_outline"
                    label: "Talk about this"
                    action: () => view.sheet.discuss()
                }
                // Destructive: drawn in the error colour.
                ZqHoverable {
                    accessibleName: "Reject"
                    objectName: "review_reject"
                    visible: !view.closed
                    anchors.right: parent.right
                    radius: 8
                    implicitWidth: rejectLabel.implicitWidth + 24
                    implicitHeight: 30
                    opacity: action ? 1 : 0.45
                    clickable: action !== null
                    hoverColor: Qt.rgba(view.errorColor.r, view.errorColor.g, view.errorColor.b, 0.1)
                    action: view.sheet.submitting ? null : () => view.sheet.reject()
                    Text {
                        id: rejectLabel
                        anchors.centerIn: parent
                        text: "Reject"
                        color: view.errorColor
                        font: ZqDtText.bodyStrong.font
                    }
                }
            }
        }
    }

    PostAccountDialog {
        id: accountDialog
        sheet: view.sheet
    }

    PostTimePicker {
        id: picker
        first: view.sheet.pickerFirst()
        last: view.sheet.pickerLast()
        onPicked: at => view.sheet.pickTime(at)
    }
}
