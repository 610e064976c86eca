import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// One character or scene in full: the picture (the creator's profile on a tap), the name,
// where it comes from, the heart, Talk / Play, and the record's own blocks.
Rectangle {
    id: view
    objectName: "detailDrawer"
    required property CharacterScenarioDetailDrawerState drawer
    readonly property color accent: AppThemeService.accentColor
    readonly property color tint: Qt.rgba(accent.r, accent.g, accent.b, 0.07)

    implicitWidth: 560
    implicitHeight: 760
    color: AppThemeService.cardColor
    radius: 20
    clip: true

    component Box: Rectangle {
        default property alias content: boxColumn.data
        width: parent ? parent.width : 0
        height: boxColumn.implicitHeight + 28
        radius: 14
        color: view.tint
        border.color: AppThemeService.cardBorderColor
        border.width: 1
        Column {
            id: boxColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 8
        }
    }
    component Heading: Row {
        property string icon
        property string text
        spacing: 8
        MaterialIcon { visible: parent.icon !== ""; name: parent.icon; size: 18; color: view.accent }
        Text { text: parent.text; font.pixelSize: 15; font.bold: true; color: AppThemeService.textPrimary }
    }
    component Chip: Rectangle {
        property string text
        property string icon
        width: chipRow.implicitWidth + 20
        height: chipRow.implicitHeight + 10
        radius: height / 2
        color: Qt.rgba(view.accent.r, view.accent.g, view.accent.b, 0.14)
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon { visible: parent.parent.icon !== ""; name: parent.parent.icon; size: 14; color: view.accent }
            Text { text: parent.parent.text; font.pixelSize: 13; color: AppThemeService.textPrimary }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: content.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: view.width
            spacing: 14

            Item {
                width: parent.width
                height: 18
                Rectangle {
                    anchors.centerIn: parent
                    width: 40
                    height: 4
                    radius: 2
                    color: AppThemeService.cardBorderColor
                }
            }
            Item {
                objectName: "detailDrawerPicture"
                width: parent.width
                height: Math.round(width * 0.62)
                clip: true
                Rectangle {
                    anchors.fill: parent
                    visible: picture.status !== Image.Ready
                    color: AppThemeService.isLightMode ? "#ECEAF2" : "#1C1B22"
                    StoryLogoFallback {
                        objectName: "detailDrawerLogo"
                        anchors.fill: parent
                        anchors.margins: 32
                    }
                }
                Image {
                    id: picture
                    objectName: "detailDrawerImage"
                    anchors.fill: parent
                    source: view.drawer.picture
                    fillMode: Image.PreserveAspectCrop
                    verticalAlignment: Image.AlignTop
                    sourceSize.width: 1120
                    asynchronous: true
                    visible: status === Image.Ready
                }
                ZqPressArea { name: "Open the creator"; anchors.fill: parent; onClicked: view.drawer.openCreator()
                    // Inside the area: what lies outside it is clipped.
                    ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                }
            }
            Column {
                x: 24
                width: parent.width - 48
                spacing: 12

                Text {
                    objectName: "detailDrawerName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: view.drawer.displayName
                    font.pixelSize: 24
                    font.bold: true
                    color: AppThemeService.textPrimary
                }
                Text {
                    objectName: "detailDrawerProvenance"
                    visible: text !== ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: view.drawer.provenance
                    font.pixelSize: 13
                    color: AppThemeService.textSecondary
                }
                Text {
                    objectName: "detailDrawerSubtitle"
                    visible: text !== ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: view.drawer.subtitle
                    font.pixelSize: 15
                    color: view.accent
                }
                Rectangle {
                    objectName: "detailDrawerLike"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: likeRow.implicitWidth + 28
                    height: 36
                    radius: 18
                    color: view.drawer.liked ? Qt.rgba(0.96, 0.26, 0.21, 0.22) : Qt.rgba(0.96, 0.26, 0.21, 0.08)
                    Row {
                        id: likeRow
                        anchors.centerIn: parent
                        spacing: 6
                        MaterialIcon {
                            name: view.drawer.liked ? "favorite" : "favorite_border"
                            size: 18
                            color: view.drawer.liked ? "#F44336" : "#EF9A9A"
                        }
                        Text {
                            objectName: "detailDrawerLikes"
                            anchors.verticalCenter: parent.verticalCenter
                            text: view.drawer.likes
                            font.bold: true
                            color: view.drawer.liked ? "#F44336" : "#EF9A9A"
                        }
                    }
                    ZqPressArea { name: "Like"; checkable: true; checked: view.drawer.liked; anchors.fill: parent; onClicked: view.drawer.toggleLike() }
                }
                Row {
                    id: actionRow
                    width: parent.width
                    spacing: 12
                    readonly property real share: view.drawer.canEdit ? (width - spacing) / 2 : width
                    AppPushButton {
                        objectName: "detailDrawerEdit"
                        visible: view.drawer.canEdit
                        width: actionRow.share
                        height: 48
                        text: "Edit"
                        onClicked: view.drawer.edit()
                    }
                    AppPushButton {
                        objectName: "detailDrawerPlay"
                        width: actionRow.share
                        height: 48
                        text: view.drawer.playLabel
                        highlighted: true
                        enabled: view.drawer.canPlay
                        onClicked: view.drawer.play()
                    }
                }

                // A character's blocks.
                Rectangle {
                    visible: !view.drawer.isScenario
                    width: parent.width
                    height: 1
                    color: AppThemeService.cardBorderColor
                }
                Chip {
                    visible: !view.drawer.isScenario && view.drawer.category !== ""
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: "label"
                    text: view.drawer.category
                }
                Box {
                    visible: view.drawer.about !== ""
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: view.drawer.about
                        color: AppThemeService.textPrimary
                    }
                }
                Box {
                    objectName: "detailDrawerBackstory"
                    visible: view.drawer.backstory !== ""
                    Heading { text: "Backstory" }
                    Text { width: parent.width; wrapMode: Text.Wrap; text: view.drawer.backstory; color: AppThemeService.textPrimary }
                }

                // A scene's blocks.
                Box {
                    objectName: "detailDrawerDescription"
                    visible: view.drawer.description !== ""
                    Heading { icon: "description"; text: "Description" }
                    Text { width: parent.width; wrapMode: Text.Wrap; text: view.drawer.description; color: AppThemeService.textPrimary }
                }
                Box {
                    objectName: "detailDrawerThemes"
                    visible: view.drawer.tags.length > 0
                    Heading { text: "THEMES" }
                    Flow {
                        width: parent.width
                        spacing: 8
                        Repeater { model: view.drawer.tags; delegate: Chip { required property string modelData; text: modelData } }
                    }
                }
                Box {
                    objectName: "detailDrawerGoals"
                    visible: view.drawer.goals.length > 0
                    Heading { icon: "flag"; text: "Goals" }
                    Rectangle { width: parent.width; height: 1; color: AppThemeService.cardBorderColor }
                    Repeater {
                        model: view.drawer.goals
                        delegate: Row {
                            required property string modelData
                            spacing: 8
                            MaterialIcon { name: "check_circle"; size: 16; color: view.accent }
                            Text { text: modelData; wrapMode: Text.Wrap; color: AppThemeService.textPrimary }
                        }
                    }
                }
                Box {
                    objectName: "detailDrawerCharacters"
                    visible: view.drawer.characters.length > 0
                    Heading { text: "CHARACTERS" }
                    Flow {
                        width: parent.width
                        spacing: 8
                        Repeater { model: view.drawer.characters; delegate: Chip { required property string modelData; text: modelData } }
                    }
                }
            }
        }
    }

    // The two round buttons over the top corners; their mouse areas keep a tap off the picture.
    Rectangle {
        objectName: "detailDrawerShare"
        x: 14
        y: 26
        width: 38
        height: 38
        radius: 19
        color: Qt.rgba(0, 0, 0, 0.45)
        MaterialIcon { anchors.centerIn: parent; name: "share"; size: 20; color: "white" }
        ZqPressArea { name: "Share"; anchors.fill: parent; onClicked: view.drawer.share() }
    }
    Rectangle {
        objectName: "detailDrawerClose"
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 26
        width: 38
        height: 38
        radius: 19
        color: Qt.rgba(0, 0, 0, 0.45)
        MaterialIcon { anchors.centerIn: parent; name: "close_rounded"; size: 20; color: "white" }
        ZqPressArea { name: "Close"; anchors.fill: parent; onClicked: view.drawer.close() }
    }
}
