import QtQuick
import Quarnhold

// A character or scene tile: its picture (or a tinted fallback) under a darkening gradient,
// the author and private badges on top, the name, subtitle and counters at the bottom.
Item {
    id: card
    property var item: ({})
    property bool large: false
    property bool isPrivate: false
    property color accent
    signal tapped()

    objectName: "libraryCard_" + (item.id || "")
    readonly property bool isScene: item.kind === "scenario"

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 18
        clip: true
        color: "transparent"

        // The fallback: an accent gradient with the kind's icon.
        Rectangle {
            anchors.fill: parent
            radius: frame.radius
            visible: picture.status !== Image.Ready
            gradient: Gradient {
                orientation: Gradient.Vertical
                GradientStop { position: 0; color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.55) }
                GradientStop { position: 1; color: Qt.rgba(card.accent.r * 0.4, card.accent.g * 0.4, card.accent.b * 0.4, 0.9) }
            }
            MaterialIcon { anchors.centerIn: parent; name: card.isScene ? "movie" : "person"; size: card.large ? 72 : 44; color: Qt.rgba(1, 1, 1, 0.75) }
        }
        Image {
            id: picture
            anchors.fill: parent
            source: card.item.imageUrl || ""
            fillMode: Image.PreserveAspectCrop
            verticalAlignment: Image.AlignTop
            asynchronous: true
            visible: status === Image.Ready
        }
        Rectangle {
            anchors.fill: parent
            radius: frame.radius
            gradient: Gradient {
                GradientStop { position: 0.3; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, card.large ? 0.85 : 0.7) }
            }
        }
    }

    // Top row: author (large cards), then the private badge or a scene's first tag.
    Row {
        x: 12
        y: 12
        spacing: 8
        LibraryGlassBadge {
            objectName: "libraryAuthorBadge"
            visible: card.large && text !== ""
            text: card.item.authorLabel || ""
            icon: "person"
            trailing: Component { VerifiedMarkFor { userId: card.item.creatorUid || ""; size: 1; leadingGap: 4 } }
        }
    }
    LibraryGlassBadge {
        objectName: "libraryPrivateBadge"
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 12
        visible: card.isPrivate || (card.large && (card.item.badge || "") !== "")
        text: card.isPrivate ? "Private" : (card.item.badge || "")
        icon: card.isPrivate ? "lock" : ""
        tint: card.isPrivate ? card.accent : "#FFFFFF"
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 14
        spacing: 6
        Text {
            objectName: "libraryCardTitle"
            width: parent.width
            text: card.item.title || ""
            color: "#FFFFFF"
            font.pixelSize: card.large ? 24 : 15
            font.bold: true
            wrapMode: Text.WordWrap
            maximumLineCount: card.large ? 4 : 2
            elide: Text.ElideRight
        }
        Text {
            objectName: "libraryCardSubtitle"
            width: parent.width
            visible: text !== ""
            text: card.item.subtitle || ""
            color: Qt.rgba(1, 1, 1, 0.82)
            font.pixelSize: card.large ? 14 : 12
            wrapMode: Text.WordWrap
            maximumLineCount: card.large ? 6 : 4
            elide: Text.ElideRight
        }
        Item {
            width: parent.width
            height: 26
            Row {
                spacing: 6
                LibraryGlassBadge { text: String(card.item.likes || 0); icon: "favorite" }
                LibraryGlassBadge { text: String(card.item.interactions || 0); icon: card.isScene ? "bolt" : "chat_bubble" }
            }
            MaterialIcon { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; name: "arrow_forward"; size: 20; color: "#FFFFFF" }
        }
    }

    ZqPressArea {
        name: card.item.title || "Open"
        anchors.fill: parent
        onClicked: card.tapped()
    }
}
