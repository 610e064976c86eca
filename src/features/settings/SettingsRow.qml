import QtQuick
import Quarnhold

// One settings row: a glyph, the title with an optional subtitle, and at the end a control,
// the chevron or nothing. Only a row with an action reacts to a click on the whole row.
Item {
    id: row
    property string title: ""
    property string subtitle: ""
    property string glyph: ""
    property color iconColor: AppThemeService.isLightMode ? "#3a3a3a" : "white"
    property color titleColor: AppThemeService.isLightMode ? "#1a1a2e" : "white"
    property Component trailing: null
    property bool showArrow: true
    property bool divider: true
    property var action: null
    // A row whose control is a set of choices (the theme's swatches) is read as their group, by
    // its title; a row that acts is a button; any other row leaves its control to say it all.
    property bool groupsChoices: false
    readonly property color subtle: AppThemeService.isLightMode ? "#6b6b6b" : Qt.rgba(1, 1, 1, 0.7)

    width: parent ? parent.width : 0
    implicitHeight: Math.max(52, texts.implicitHeight + 28) + (divider ? 1 : 0)
    Accessible.role: groupsChoices ? Accessible.Grouping : Accessible.NoRole
    Accessible.name: groupsChoices ? title : ""
    Accessible.ignored: !groupsChoices

    ZqHoverable {
        // Only a row that acts is a control: one that does nothing is no disabled button.
        accessibleName: row.action === null ? "" : row.subtitle !== "" ? row.title + ", " + row.subtitle : row.title
        anchors.fill: parent
        anchors.bottomMargin: row.divider ? 1 : 0
        radius: 12
        clickable: row.action !== null
        action: row.action
    }
    ZqGlyph {
        id: icon
        x: 16
        anchors.verticalCenter: texts.verticalCenter
        name: row.glyph
        size: 24
        color: row.iconColor
    }
    Column {
        id: texts
        x: 56
        y: 14
        width: row.width - x - end.width - 32
        spacing: 2
        Text {
            width: parent.width
            text: row.title
            elide: Text.ElideRight
            font.family: ZqDtText.body.family
            font.pixelSize: 16
            color: row.titleColor
        }
        Text {
            width: parent.width
            visible: row.subtitle !== ""
            text: row.subtitle
            wrapMode: Text.Wrap
            font.family: ZqDtText.body.family
            font.pixelSize: 12
            color: row.subtle
        }
    }
    Item {
        id: end
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: texts.verticalCenter
        width: control.item ? control.item.implicitWidth : (row.showArrow ? 26 : 0)
        height: control.item ? control.item.implicitHeight : 26
        Loader {
            id: control
            sourceComponent: row.trailing
        }
        ZqGlyph {
            visible: !control.item && row.showArrow
            name: "navigate_next"
            size: 26
            color: row.subtle
        }
    }
    Rectangle {
        visible: row.divider
        anchors.bottom: parent.bottom
        x: 56
        width: row.width - 56 - 16
        height: 1
        color: AppThemeService.dividerColor
    }
}
