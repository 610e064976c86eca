import QtQuick
import Quarnhold

// One shelf of the Explore page under its header; nothing at all while it has no cards.
Column {
    id: section
    property string key: ""
    property string title: ""
    property string subtitle: ""
    property var cards: []
    property real cardWidth: 176
    property real cardHeight: 248
    property string icon: "play_arrow_rounded"
    property bool circular: false
    property real aspectRatio: 1
    property bool artworkCover: false
    property bool verifiedMarks: false
    // When set, the header ends with "More", which runs it.
    property var moreAction: null
    signal tapped(int index)

    objectName: "exploreSection_" + key
    visible: cards.length > 0
    spacing: 0

    Item {
        width: section.width
        height: header.implicitHeight
        ZqSectionHeader {
            id: header
            width: parent.width - (more.visible ? more.width + 12 : 0)
            title: section.title
            subtitle: section.subtitle
        }
        ZqGhostButton {
            id: more
            objectName: "exploreMore_" + section.key
            visible: section.moreAction !== null
            anchors.right: parent.right
            y: 2
            label: "More"
            accessibleName: "More " + section.title
            action: section.moreAction
        }
    }
    ZqShelf {
        objectName: "exploreShelf_" + section.key
        width: section.width
        height: section.cardHeight
        itemCount: section.cards.length
        itemWidth: section.cardWidth
        gap: 16
        itemDelegate: Component {
            ZqMediaCard {
                id: mediaCard
                readonly property var row: section.cards[index] || ({})
                objectName: "exploreCard_" + section.key + "_" + index
                title: row.title || ""
                subtitle: row.subtitle || ""
                imageUrl: section.artworkCover ? "" : (row.imageUrl || "")
                artwork: section.artworkCover ? coverComponent : null
                icon: section.icon
                circular: section.circular
                aspectRatio: section.aspectRatio
                badge: section.verifiedMarks ? markComponent : null
                action: () => section.tapped(index)

                Component {
                    id: coverComponent
                    TrackArtwork {
                        artworkUrl: mediaCard.row.imageUrl || ""
                        size: parent ? Math.min(parent.width, parent.height) : 0
                        radius: 8
                    }
                }
                Component {
                    id: markComponent
                    VerifiedMarkFor {
                        userId: mediaCard.row.userId || ""
                        verified: mediaCard.row.verified === null ? undefined : mediaCard.row.verified
                        size: 0
                    }
                }
            }
        }
    }
}
