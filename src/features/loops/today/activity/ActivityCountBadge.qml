import QtQuick
import Quarnhold

// The count of waiting activity items as a pill of the given height; nothing below 1.
Rectangle {
    id: badge
    objectName: "activityCountBadge"

    property real size: 18
    readonly property string label: ActivityLight.badgeText(ActivityLight.count)

    // Held while shown, so the count follows what waits on the person.
    property bool holdsLight: false
    Component.onCompleted: {
        if (ActivityLight.ready()) {
            ActivityLight.retain()
            holdsLight = true
        }
    }
    Component.onDestruction: if (holdsLight) ActivityLight.release()

    visible: label !== ""
    Accessible.role: Accessible.StaticText
    Accessible.name: visible ? ChatActivityState.spokenCount(ActivityLight.count) : ""
    height: visible ? size : 0
    width: visible ? Math.max(size, countText.implicitWidth + size * 0.56) : 0
    radius: size / 2
    color: AppThemeService.accentColor
    border.width: 1.5
    border.color: ZqDtColors.panelBg

    Text {
        id: countText
        anchors.centerIn: parent
        text: badge.label
        color: "white"
        font.family: ZqDtText.body.family
        font.pixelSize: Math.round(badge.size * 0.58)
        font.weight: Font.Bold
        lineHeight: 1.0
        Accessible.ignored: true
    }
}
