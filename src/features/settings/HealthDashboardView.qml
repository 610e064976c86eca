import QtQuick
import QtQuick.Controls
import Quarnhold

// The health profile: the baseline and the last day, or how to connect.
Item {
    id: page
    objectName: "healthDashboard"
    signal back()
    readonly property color accent: AppThemeService.colorTheme === 1 ? "#D4789C" : AppThemeService.colorTheme === 2 ? "#D4944A" : "#4A9BD9"

    HealthController {
        id: health
        objectName: "healthController"
        onConnectAnswered: permission => { if (permission !== "unavailable") connectPage.visible = false }
    }

    Rectangle { anchors.fill: parent; color: AppThemeService.scaffoldBackground }

    SettingsPageHeader {
        id: header
        title: "Apple Health"
        backName: "healthBack"
        onBack: connectPage.visible ? connectPage.visible = false : page.back()
        Item {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            visible: !connectPage.visible && health.available
            ZqSpinner { visible: health.loading; anchors.centerIn: parent; width: 18; height: 18; stroke: 2; color: page.accent }
            ZqHoverable {
                accessibleName: "Refresh"
                objectName: "healthRefresh"
                visible: !health.loading
                width: 32
                            height: 32
                radius: 18
                action: () => health.reload(true)
                ZqGlyph { anchors.centerIn: parent; name: "refresh"; size: 20; color: AppThemeService.textSecondary }
            }
        }
    }

    Column {
        objectName: "healthNotConnected"
        visible: !health.connected && !connectPage.visible
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 48)
        spacing: 12
        ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "favorite_border"; size: 44; color: page.accent }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: health.notConnectedTitle
            font.family: ZqDtText.title.family
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: AppThemeService.textPrimary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: text !== ""
            text: health.notConnectedText
            font.family: ZqDtText.body.family
            font.pixelSize: 14
            color: AppThemeService.textSecondary
        }
        AccountButton {
            objectName: "healthOpenConnect"
            visible: health.available
            anchors.horizontalCenter: parent.horizontalCenter
            width: 220
            filled: true
            tint: page.accent
            label: "Connect Apple Health"
            action: () => connectPage.visible = true
        }
    }

    Text {
        visible: health.connected && !health.hasProfile && !connectPage.visible
        anchors.centerIn: parent
        text: "Reading your wellness data…"
        font.family: ZqDtText.body.family
        font.pixelSize: 15
        color: AppThemeService.textSecondary
    }

    component HealthCard: Rectangle {
        property string title: ""
        property var rows: []
        width: parent ? parent.width : 0
        implicitHeight: cardColumn.implicitHeight + 32
        radius: 16
        color: AppThemeService.cardColor
        border.color: AppThemeService.cardBorderColor
        Column {
            id: cardColumn
            x: 16; y: 16
            width: parent.width - 32
            spacing: 10
            Text { text: parent.parent.title; font.family: ZqDtText.title.family; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
            Repeater {
                model: parent.parent.rows
                delegate: Item {
                    required property var modelData
                    width: cardColumn.width
                    height: 22
                    Text { text: modelData.label; font.family: ZqDtText.body.family; font.pixelSize: 14; color: AppThemeService.textSecondary }
                    Text {
                        anchors.right: parent.right
                        text: modelData.value
                        font.family: ZqDtText.body.family
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: modelData.missing ? AppThemeService.textHint : AppThemeService.textPrimary
                    }
                }
            }
        }
    }

    Flickable {
        visible: health.connected && health.hasProfile && !connectPage.visible
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: list.implicitHeight + 32
        clip: true
        Column {
            id: list
            x: Math.max(16, (parent.width - 720) / 2)
            y: 8
            width: Math.min(720, parent.width - 32)
            spacing: 16
            HealthCard { title: health.baselineTitle; rows: health.baselineRows }
            HealthCard { title: "Right now · last 24h"; rows: health.recentRows }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                lineHeight: 1.4
                text: "Quarnhold uses this only to personalize your guidance. It is read-only, never used for ads, and synced privately to your account. Manage access in iOS Settings › Privacy › Health."
                font.family: ZqDtText.body.family
                font.pixelSize: 11
                color: AppThemeService.textSecondary
            }
        }
    }

    ConnectHealthScreen {
        id: connectPage
        visible: false
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        controller: health
        accent: page.accent
    }
}
