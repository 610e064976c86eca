import QtQuick
import QtQuick.Controls
import Quarnhold

// How the product judges the person and why; location sharing is turned on and off here.
Item {
    id: page
    objectName: "yourStandingScreen"
    signal back()
    // Pushed as a page of its own (a notification), back leaves that page.
    property bool routed: false

    StandingController {
        id: standing
        objectName: "standingController"
        Component.onCompleted: load()
    }

    Rectangle { anchors.fill: parent; color: AppThemeService.scaffoldBackground }

    SettingsPageHeader {
        id: header
        title: "Your standing"
        backName: "standingBack"
        onBack: page.routed ? Navigation.back() : page.back()
    }

    function tone(kind) {
        return kind === "success" ? AppThemeService.successColor
             : kind === "danger" ? AppThemeService.dangerColor
             : kind === "warning" ? AppThemeService.warningColor
             : kind === "accent" ? AppThemeService.accentColor : AppThemeService.textSecondary
    }
    function faded(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    component Card: Rectangle {
        property string title: ""
        default property alias rows: body.data
        width: parent ? parent.width : 0
        implicitHeight: cardColumn.implicitHeight + 32
        radius: 16
        color: AppThemeService.cardColor
        border.width: 1
        border.color: AppThemeService.cardBorderColor
        Column {
            id: cardColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10
            Text {
                visible: text.length > 0
                text: parent.parent.title
                font.family: ZqDtText.title.family
                font.pixelSize: 13
                font.weight: Font.Medium
                font.letterSpacing: 1.2
                color: AppThemeService.textSecondary
            }
            Column {
                id: body
                width: parent.width
                spacing: 10
            }
        }
    }
    component Body: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        font.family: ZqDtText.body.family
        font.pixelSize: 14
        color: AppThemeService.textSecondary
    }
    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: AppThemeService.dividerColor
    }

    ZqSpinner {
        visible: standing.loading && !standing.hasStanding
        anchors.centerIn: parent
        width: 28; height: 28; stroke: 3
        color: AppThemeService.accentColor
    }

    Column {
        objectName: "standingError"
        visible: !standing.loading && !standing.hasStanding
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 48)
        spacing: 12
        ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "cloud_off"; size: 40; color: AppThemeService.textHint }
        Body {
            horizontalAlignment: Text.AlignHCenter
            text: "We couldn't load your standing. Check your connection and try again."
        }
        AccountButton {
            objectName: "standingRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Try again"
            action: () => standing.load()
        }
    }

    Flickable {
        objectName: "standingContent"
        visible: standing.hasStanding
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ZqScrollBar {}
        onDragEnded: if (contentY < -64) standing.load()

        Column {
            id: column
            x: Math.max(16, (parent.width - 720) / 2)
            y: 8
            width: Math.min(720, parent.width - 32)
            spacing: 16

            Rectangle {
                objectName: "standingRestriction"
                visible: standing.restrictionText.length > 0
                width: parent.width
                height: restrictionRow.implicitHeight + 32
                radius: 16
                color: AppThemeService.semanticWash(AppThemeService.dangerColor)
                border.color: page.faded(AppThemeService.dangerColor, 0.35)
                Row {
                    id: restrictionRow
                    x: 16; y: 16
                    width: parent.width - 32
                    spacing: 12
                    ZqGlyph { name: "block"; size: 22; color: AppThemeService.dangerColor }
                    Text {
                        width: parent.width - 34
                        wrapMode: Text.Wrap
                        text: standing.restrictionText
                        font.family: ZqDtText.body.family
                        font.pixelSize: 14
                        color: AppThemeService.textPrimary
                    }
                }
            }

            Card {
                objectName: "standingRealPerson"
                title: "Real person"
                Row {
                    readonly property string kind: standing.realPersonStatus === "confirmed" ? "success"
                                                 : standing.realPersonStatus === "building" ? "warning" : "plain"
                    spacing: 10
                    ZqGlyph {
                        name: standing.realPersonStatus === "confirmed" ? "verified" : standing.realPersonStatus === "building" ? "hourglass_empty" : "person_outline"
                        size: 22
                        color: page.tone(parent.kind)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: standing.realPersonStatus === "confirmed" ? "Confirmed"
                            : standing.realPersonStatus === "building" ? "Building — keep location sharing on" : "Not yet"
                        font.family: ZqDtText.body.family
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: page.tone(parent.kind)
                    }
                }
            }

            Rectangle {
                objectName: "standingLocationOff"
                visible: standing.sharingOff
                width: parent.width
                height: offColumn.implicitHeight + 32
                radius: 16
                color: AppThemeService.semanticWash(AppThemeService.accentColor)
                border.color: page.faded(AppThemeService.accentColor, 0.35)
                Column {
                    id: offColumn
                    x: 16; y: 16
                    width: parent.width - 32
                    spacing: 12
                    Row {
                        width: parent.width
                        spacing: 12
                        ZqGlyph { name: "location_on"; size: 22; color: AppThemeService.accentColor }
                        Text {
                            width: parent.width - 34
                            wrapMode: Text.Wrap
                            text: "Turn on location sharing so we can confirm you're a real person. Nobody ever sees your location."
                            font.family: ZqDtText.body.family
                            font.pixelSize: 14
                            color: AppThemeService.textPrimary
                        }
                    }
                    AccountButton {
                        objectName: "standingTurnOn"
                        anchors.right: parent.right
                        width: 230
                        filled: true
                        label: standing.busy ? "" : "Turn on location sharing"
                        enabledState: !standing.busy
                        action: () => standing.turnOn()
                        ZqSpinner { visible: standing.busy; anchors.centerIn: parent; width: 18; height: 18; stroke: 2; color: "white" }
                    }
                }
            }

            Card {
                objectName: "standingLocationOn"
                visible: !standing.sharingOff
                Row {
                    width: parent.width
                    spacing: 12
                    ZqGlyph { id: onPin; name: "location_on"; size: 22; color: AppThemeService.successColor }
                    Body {
                        width: parent.width - onPin.width - offButton.width - 24
                        text: "Location sharing is on. Your companion sees your day; nobody ever sees your location."
                    }
                    ZqHoverable {
                        id: offButton
                        accessibleName: "Turn off"
                        objectName: "standingTurnOff"
                        width: offText.implicitWidth + 20
                        height: 32
                        clickable: !standing.busy
                        action: () => offDialog.open()
                        Text {
                            id: offText
                            anchors.centerIn: parent
                            text: "Turn off"
                            font.family: ZqDtText.body.family
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: AppThemeService.textSecondary
                        }
                    }
                }
            }

            Card {
                objectName: "standingAllowance"
                visible: standing.showAllowance
                title: "Daily allowance"
                Text {
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: standing.allowanceLine
                    font.family: ZqDtText.body.family
                    font.pixelSize: 15
                    color: AppThemeService.textPrimary
                }
                Body { visible: text.length > 0; text: standing.allowanceNote }
            }

            Card {
                objectName: "standingHowWeKnow"
                title: "How we know"
                Repeater {
                    model: standing.markers
                    delegate: Column {
                        required property var modelData
                        width: parent.width
                        Text {
                            text: modelData.label
                            font.family: ZqDtText.body.family
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: AppThemeService.textPrimary
                        }
                        Body { visible: modelData.detail.length > 0; text: modelData.detail }
                    }
                }
                Divider {}
                Body {
                    visible: standing.phones.length === 0
                    text: "No devices yet. Turn location sharing on here, or on another device you are signed in on, and it will show up here."
                }
                Repeater {
                    model: standing.phones
                    delegate: Column {
                        required property var modelData
                        required property int index
                        width: parent.width
                        spacing: 6
                        Divider { visible: index > 0 }
                        Item {
                            width: parent.width
                            height: 28
                            Row {
                                spacing: 8
                                anchors.verticalCenter: parent.verticalCenter
                                ZqGlyph { name: "smartphone"; size: 20; color: AppThemeService.textSecondary }
                                Text { text: modelData.name; font.family: ZqDtText.body.family; font.pixelSize: 15; color: AppThemeService.textPrimary }
                            }
                            Text {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.statusLabel
                                font.family: ZqDtText.body.family
                                font.pixelSize: 14
                                color: page.tone(modelData.status === "confirmed" ? "success" : modelData.status === "building" ? "warning"
                                                 : modelData.status === "simulated" ? "danger" : "plain")
                            }
                        }
                        Repeater {
                            model: modelData.ticks
                            delegate: Row {
                                required property var modelData
                                spacing: 8
                                Text {
                                    width: 18
                                    text: modelData.mark
                                    font.bold: true
                                    font.pixelSize: 14
                                    color: modelData.state === "yes" ? AppThemeService.successColor
                                         : modelData.state === "no" ? AppThemeService.dangerColor : AppThemeService.textHint
                                }
                                Text { text: modelData.label; font.family: ZqDtText.body.family; font.pixelSize: 14; color: AppThemeService.textPrimary }
                            }
                        }
                        Body { text: modelData.livedText }
                    }
                }
            }

            Card {
                objectName: "standingAvatars"
                title: "Your avatars"
                Body { visible: standing.avatars.length === 0; text: "You don't have any avatars yet." }
                Repeater {
                    model: standing.avatars
                    delegate: Column {
                        required property var modelData
                        required property int index
                        width: parent.width
                        spacing: 8
                        Divider { visible: index > 0 }
                        Item {
                            width: parent.width
                            height: Math.max(44, avatarText.implicitHeight)
                            Rectangle {
                                id: portrait
                                width: 40; height: 40; radius: 20
                                anchors.verticalCenter: parent.verticalCenter
                                color: AppThemeService.dividerColor
                                clip: true
                                ZqGlyph { anchors.centerIn: parent; visible: picture.status !== Image.Ready; name: "person"; size: 22; color: AppThemeService.textHint }
                                Image {
                                    id: picture
                                    anchors.fill: parent
                                    source: modelData.imageUrl || ""
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: true
                                }
                            }
                            Column {
                                id: avatarText
                                anchors.left: portrait.right
                                anchors.leftMargin: 12
                                anchors.right: chip.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                Text { width: parent.width; elide: Text.ElideRight; text: modelData.name; font.family: ZqDtText.body.family; font.pixelSize: 15; color: AppThemeService.textPrimary }
                                Text { width: parent.width; elide: Text.ElideRight; text: modelData.daysText; font.family: ZqDtText.body.family; font.pixelSize: 12; color: AppThemeService.textSecondary }
                            }
                            Rectangle {
                                id: chip
                                readonly property color tint: page.tone(modelData.chipKind)
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(chipText.implicitWidth + 20, parent.width * 0.5)
                                height: 28
                                radius: 20
                                color: AppThemeService.semanticWash(tint)
                                border.color: page.faded(tint, 0.35)
                                Text {
                                    id: chipText
                                    anchors.centerIn: parent
                                    width: Math.min(implicitWidth, parent.width - 20)
                                    elide: Text.ElideRight
                                    text: modelData.chip
                                    font.family: ZqDtText.body.family
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: chip.tint
                                }
                            }
                        }
                    }
                }
            }

            Body {
                topPadding: 4
                text: "Reach on Quarnhold follows growth. A day you write a real entry in your journal, or do something it suggested, is a day of growth, and recent days count most. Follower counts and likes don't decide it."
            }
            ZqHoverable {
                accessibleName: "How reach works"
                width: howRow.implicitWidth + 16
                height: 32
                action: () => VerifiedMarkActions.openExplainer()
                Row {
                    id: howRow
                    anchors.centerIn: parent
                    spacing: 6
                    ZqGlyph { name: "open_in_new"; size: 16; color: AppThemeService.accentColor }
                    Text { text: "How reach works"; font.family: ZqDtText.body.family; font.pixelSize: 14; color: AppThemeService.accentColor }
                }
            }
        }
    }

    Dialog {
        id: offDialog
        PopupNode { popup: offDialog; name: "Turn off location sharing?"; description: "Your companion won't see where your day goes, and Quarnhold can't confirm you're a real person while it's off. You can turn it back on here anytime." }
        objectName: "standingOffDialog"
        focus: true
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        width: Math.min(440, page.width - 48)
        background: Rectangle { radius: 16; color: AppThemeService.cardColor; border.color: AppThemeService.cardBorderColor }
        contentItem: Column {
            spacing: 12
            Text {
                text: "Turn off location sharing?"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font.family: ZqDtText.title.family
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
            }
            Body {
                text: "Your companion won't see where your day goes, and Quarnhold can't confirm you're a real person while it's off. You can turn it back on here anytime."
            }
            Row {
                anchors.right: parent.right
                spacing: 12
                AccountButton { label: "Keep sharing"; action: () => offDialog.close() }
                AccountButton {
                    objectName: "standingOffConfirm"
                    label: "Turn off"
                    tint: AppThemeService.dangerColor
                    action: () => { offDialog.close(); standing.turnOff() }
                }
            }
        }
    }
}
