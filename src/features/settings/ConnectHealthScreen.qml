import QtQuick
import Quarnhold

// What connecting health shares, and the one button that asks for it.
Item {
    id: screen
    objectName: "connectHealthScreen"
    property HealthController controller
    property color accent: "#4A9BD9"

    Column {
        x: Math.max(24, (parent.width - 560) / 2)
        y: 16
        width: Math.min(560, parent.width - 48)
        height: parent.height - 32
        spacing: 16
        Rectangle {
            width: 64; height: 64; radius: 32
            color: Qt.rgba(screen.accent.r, screen.accent.g, screen.accent.b, 0.15)
            ZqGlyph { anchors.centerIn: parent; name: "favorite"; size: 30; color: screen.accent }
        }
        Text {
            text: "Connect Apple Health"
            font.family: ZqDtText.title.family
            font.pixelSize: 26
            font.bold: true
            color: AppThemeService.textPrimary
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            lineHeight: 1.5
            text: "Your guide listens to more than your words. With your permission, Quarnhold reads wellness signals — heart rate, HRV, resting heart rate, breathing, sleep and mindful minutes — to learn your baseline calm and notice how each meditation shifts your inner state."
            font.family: ZqDtText.body.family
            font.pixelSize: 15
            color: AppThemeService.textSecondary
        }
        Repeater {
            model: [{ g: "lock", t: "Read-only and private to your guidance." },
                    { g: "block", t: "Never used for advertising." },
                    { g: "tune", t: "You can disconnect anytime in Settings." }]
            delegate: Row {
                required property var modelData
                spacing: 10
                ZqGlyph { name: modelData.g; size: 18; color: screen.accent }
                Text { text: modelData.t; font.family: ZqDtText.body.family; font.pixelSize: 13; color: AppThemeService.textPrimary }
            }
        }
        Item { width: 1; height: 24 }
        ZqHoverable {
            accessibleName: "Connect Apple Health"
            objectName: "healthConnect"
            width: parent.width
            height: 54
            radius: 16
            clickable: !!screen.controller && !screen.controller.loading
            action: () => screen.controller.connect()
            Rectangle { anchors.fill: parent; radius: 16; color: screen.accent; opacity: parent.clickable ? 1 : 0.6 }
            Text {
                visible: !(screen.controller && screen.controller.loading)
                anchors.centerIn: parent
                text: "Connect Apple Health"
                font.family: ZqDtText.body.family
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: "white"
            }
            ZqSpinner { visible: !!screen.controller && screen.controller.loading; anchors.centerIn: parent; width: 20; height: 20; stroke: 2; color: "white" }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Quarnhold will ask iOS for permission. Choose which data to share on the next screen."
            font.family: ZqDtText.body.family
            font.pixelSize: 11
            color: AppThemeService.textHint
        }
    }
}
