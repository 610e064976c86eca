import QtQuick
import Quarnhold

// One row of the top menu: the leading mark (a navigation glyph, a Material icon or the agent's
// face), the label, an optional activity badge and the next-page chevron. The host's own item
// has a tinted background with a 3 wide bar on its left.
Item {
    id: row
    objectName: entry.kind === "agent" ? "commonTopMenuAgent" : "commonTopMenuItem_" + entry.item

    required property var entry
    property bool isSelected: false
    property color highlightColor: AppThemeService.accentColor
    property string agentLabel: ""
    signal tapped()

    readonly property color foreground: isSelected
        ? AppThemeService.textPrimary
        : Qt.rgba(AppThemeService.textPrimary.r, AppThemeService.textPrimary.g, AppThemeService.textPrimary.b,
                  AppThemeService.textPrimary.a * 0.85)

    implicitWidth: 288
    implicitHeight: Math.max(26, label.implicitHeight) + 28

    Rectangle {
        objectName: "commonTopMenuHighlight"
        visible: row.isSelected
        anchors.fill: parent
        color: Qt.rgba(row.highlightColor.r, row.highlightColor.g, row.highlightColor.b, 0.12)
        Rectangle {
            width: 3
            height: parent.height
            color: row.highlightColor
        }
    }

    Rectangle {
        anchors.fill: parent
        color: AppThemeService.dividerColor
        opacity: tap.pressed ? 1 : hover.hovered ? 0.6 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    Item {
        id: lead
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24

        AgentFace {
            visible: row.entry.kind === "agent"
            anchors.fill: parent
            size: 24
            circular: true
        }
        ZqGlyphItem {
            visible: row.entry.kind === "item" && row.entry.glyph !== ""
            anchors.fill: parent
            outline: row.entry.outline
            color: row.foreground
        }
        MaterialIcon {
            visible: row.entry.kind === "item" && row.entry.glyph === ""
            anchors.centerIn: parent
            name: row.entry.icon
            size: 24
            color: row.foreground
        }
    }

    Text {
        id: label
        anchors.left: lead.right
        anchors.leftMargin: 16
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.entry.kind === "agent" ? row.agentLabel : row.entry.label
        color: row.foreground
        font.family: ZqDtText.body.family
        font.pixelSize: 16
        font.weight: Font.Normal
        elide: Text.ElideRight
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Loader {
            anchors.verticalCenter: parent.verticalCenter
            active: row.entry.activityBadge === true
            sourceComponent: ActivityCountBadge { size: 18 }
        }
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right_rounded"
            size: 26
            color: AppThemeService.textHint
        }
    }

    HoverHandler { id: hover }
    ZqPressArea {
        anchors.fill: parent
        name: label.text
        id: tap
        onClicked: row.tapped()
    }
}
