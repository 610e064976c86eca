import QtQuick
import Quarnhold

// One library section in its rounded shell: the tinted icon and bold title, then the large
// first card (featured sections) and a row of small cards.
Rectangle {
    id: section
    required property string title
    required property string icon
    required property string tint
    required property bool isPrivate
    required property bool featureFirst
    required property var items
    property color accent
    // "accent" names the theme's accent; any other tint is a colour.
    readonly property color sectionColor: tint === "accent" ? accent : tint
    signal opened(string kind, string id)

    objectName: "librarySection_" + title
    radius: 20
    color: AppThemeService.cardColor
    border.color: AppThemeService.cardBorderColor
    implicitHeight: body.implicitHeight + 32

    readonly property bool hasLarge: featureFirst && items.length > 0
    readonly property var rowItems: hasLarge ? items.slice(1) : items

    Column {
        id: body
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 14

        Row {
            spacing: 10
            Rectangle {
                width: 32; height: 32; radius: 9
                color: Qt.rgba(section.sectionColor.r, section.sectionColor.g, section.sectionColor.b, 0.18)
                MaterialIcon { anchors.centerIn: parent; name: section.icon; size: 18; color: section.sectionColor }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: section.title
                font.pixelSize: 18
                font.bold: true
                color: AppThemeService.textPrimary
            }
        }

        LibraryFeatureCard {
            objectName: "libraryLargeCard"
            visible: section.hasLarge
            width: parent.width
            height: section.hasLarge ? 300 : 0
            item: section.hasLarge ? section.items[0] : ({})
            large: true
            isPrivate: section.isPrivate
            accent: section.accent
            onTapped: section.opened(item.kind, item.id)
        }

        ListView {
            objectName: "librarySmallCards"
            visible: section.rowItems.length > 0
            width: parent.width
            height: visible ? 220 : 0
            orientation: ListView.Horizontal
            spacing: 12
            clip: true
            model: section.rowItems
            delegate: LibraryFeatureCard {
                required property var modelData
                width: 170
                height: 220
                item: modelData
                large: false
                isPrivate: section.isPrivate
                accent: section.accent
                onTapped: section.opened(item.kind, item.id)
            }
        }
    }
}
