import QtQuick
import QtQuick.Controls
import Quarnhold

// The avatars found in sync with the person: a header and a sideways row of cards; a card
// opens a drawer with the avatar's picture, score and description and "Start Chat".
Item {
    id: row
    objectName: "avatarResultsRow"
    property var results: []
    property bool light: true
    signal startChat(var card)
    signal viewProfile(var card)

    readonly property color accent: AppThemeService.accentColor
    implicitHeight: results.length > 0 ? column.implicitHeight + 12 : 0
    height: visible ? implicitHeight : 0

    Column {
        id: column
        x: 12
        y: 6
        width: parent.width - 24
        spacing: 8
        Row {
            spacing: 6
            MaterialIcon { name: "people"; size: 18; color: "#9C27B0"; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "avatarResultsHeader"
                text: "Found " + row.results.length + " avatar" + (row.results.length === 1 ? "" : "s") + " in sync"
                font.family: "Urbanist"
                font.pixelSize: 14
                font.bold: true
                color: AppThemeService.textPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        ListView {
            width: parent.width
            height: 180
            orientation: ListView.Horizontal
            spacing: 12
            clip: true
            model: row.results
            delegate: Rectangle {
                id: card
                required property var modelData
                required property int index
                objectName: "avatarResultCard_" + index
                width: 130
                height: 180
                radius: 12
                color: AppThemeService.cardColor
                border.color: AppThemeService.cardBorderColor
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 10
                    width: parent.width - 16
                    spacing: 6
                    Item {
                        width: 90; height: 90
                        anchors.horizontalCenter: parent.horizontalCenter
                        Rectangle { anchors.fill: parent; radius: 45; color: "#212121" }
                        AvatarCircle { anchors.fill: parent; size: 90; source: card.modelData.imageUrl; color: "#212121" }
                        Rectangle {
                            visible: card.modelData.matchScore >= 0
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.rightMargin: -4
                            anchors.bottomMargin: -4
                            width: scoreLabel.implicitWidth + 12
                            height: 20
                            radius: 10
                            color: card.modelData.scoreColor
                            border.color: AppThemeService.dividerColor
                            Text { id: scoreLabel; anchors.centerIn: parent; text: card.modelData.scoreText; color: "#FFFFFF"; font.bold: true; font.pixelSize: 11; font.family: "Urbanist" }
                        }
                    }
                    Text {
                        width: parent.width
                        text: card.modelData.name
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        font.bold: true
                        font.family: "Urbanist"
                        font.pixelSize: 14
                        color: AppThemeService.textPrimary
                    }
                    Text {
                        width: parent.width
                        visible: text !== ""
                        text: card.modelData.description
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.family: "Urbanist"
                        font.pixelSize: 11
                        color: AppThemeService.textSecondary
                    }
                }
                ZqPressArea {
                    name: card.modelData.name
                    anchors.fill: parent
                    onClicked: { drawer.card = card.modelData; drawer.open() }
                }
            }
        }
    }

    // The avatar's drawer, over the window's lower part.
    Popup {
        id: drawer
        PopupNode { popup: drawer; name: "Results" }
        objectName: "avatarResultDrawer"
        focus: true
        property var card: ({})
        readonly property bool hasProfile: (card.userId || "") !== "" && (card.avatarId || "") !== ""
        function viewProfile() { const chosen = card; close(); row.viewProfile(chosen) }
        // Share of the window's height: opens at 85 %, the handle drags it between 50 % and 95 %.
        property real fraction: 0.85
        onAboutToShow: fraction = 0.85
        parent: Overlay.overlay
        modal: true
        dim: true
        width: parent ? Math.min(parent.width, 560) : 400
        height: parent ? parent.height * fraction : 500
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? parent.height - height : 0
        padding: 0
        background: Rectangle {
            color: AppThemeService.sheetBackground
            radius: 24
            border.color: AppThemeService.dividerColor
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 24; color: parent.color }
        }
        contentItem: Flickable {
            contentHeight: drawerColumn.implicitHeight + 40
            clip: true
            interactive: !handleDrag.pressed
            Column {
                id: drawerColumn
                width: parent.width
                y: 12
                spacing: 16
                Item {
                    objectName: "avatarResultDrawerHandle"
                    width: parent.width
                    height: 20
                    Rectangle { width: 40; height: 4; radius: 2; color: AppThemeService.dividerColor; anchors.centerIn: parent }
                    MouseArea {
                        // Dragging the handle resizes the drawer: not a control.
                        Accessible.ignored: true
                        id: handleDrag
                        anchors.fill: parent
                        cursorShape: Qt.SizeVerCursor
                        property real startY: 0
                        property real startFraction: 0.85
                        onPressed: mouse => { startY = mapToItem(null, mouse.x, mouse.y).y; startFraction = drawer.fraction }
                        onPositionChanged: mouse => {
                            if (!drawer.parent) return
                            const moved = mapToItem(null, mouse.x, mouse.y).y - startY
                            drawer.fraction = Math.max(0.5, Math.min(0.95, startFraction - moved / drawer.parent.height))
                        }
                    }
                }
                Rectangle {
                    width: 186; height: 186; radius: 93
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: "transparent"
                    border.width: 3
                    border.color: Qt.rgba(row.accent.r, row.accent.g, row.accent.b, 0.45)
                    AvatarCircle { anchors.centerIn: parent; size: 180; source: drawer.card.imageUrl || "" }
                    ZqPressArea {
                        name: "View Profile"
                        objectName: "avatarResultDrawerPicture"
                        anchors.fill: parent
                        enabled: drawer.hasProfile
                        onClicked: drawer.viewProfile()
                    }
                }
                Text {
                    objectName: "avatarResultDrawerName"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: drawer.card.name || ""
                    font.pixelSize: 24
                    font.bold: true
                    font.family: "Urbanist"
                    color: AppThemeService.textPrimary
                }
                Rectangle {
                    visible: drawer.card.matchScore !== undefined && drawer.card.matchScore >= 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: syncRow.implicitWidth + 20
                    height: 30
                    radius: 15
                    color: drawer.card.scoreColor || "transparent"
                    Row {
                        id: syncRow
                        anchors.centerIn: parent
                        spacing: 6
                        MaterialIcon { name: "sync"; size: 16; color: "#FFFFFF"; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: drawer.card.syncText || ""; color: "#FFFFFF"; font.bold: true; font.family: "Urbanist"; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
                Rectangle {
                    visible: (drawer.card.description || "") !== ""
                    width: parent.width - 48
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: descriptionText.implicitHeight + 24
                    radius: 14
                    color: AppThemeService.cardColor
                    border.color: AppThemeService.dividerColor
                    Text {
                        id: descriptionText
                        x: 12; y: 12
                        width: parent.width - 24
                        text: drawer.card.description || ""
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        font.family: "Urbanist"
                        color: AppThemeService.textPrimary
                    }
                }
                Rectangle {
                    objectName: "avatarResultViewProfile"
                    visible: drawer.hasProfile
                    width: parent.width - 48
                    height: 48
                    radius: 14
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: "transparent"
                    border.width: 1.5
                    border.color: row.accent
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        MaterialIcon { name: "person"; size: 18; color: row.accent; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "View Profile"; color: row.accent; font.bold: true; font.pixelSize: 16; font.family: "Urbanist"; anchors.verticalCenter: parent.verticalCenter }
                    }
                    ZqPressArea {
                        name: "View Profile"
                        anchors.fill: parent
                        onClicked: drawer.viewProfile()
                    }
                }
                Rectangle {
                    objectName: "avatarResultStartChat"
                    width: parent.width - 48
                    height: 48
                    radius: 14
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: row.accent
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        MaterialIcon { name: "chat_bubble"; size: 18; color: "#FFFFFF"; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "Start Chat"; color: "#FFFFFF"; font.bold: true; font.pixelSize: 16; font.family: "Urbanist"; anchors.verticalCenter: parent.verticalCenter }
                    }
                    ZqPressArea {
                        name: "Start Chat"
                        anchors.fill: parent
                        onClicked: { const chosen = drawer.card; drawer.close(); row.startChat(chosen) }
                    }
                }
            }
        }
    }
}
