import QtQuick
import Quarnhold

// The rail's Explore: the current avatar's songs and the shelves picked for it, with Refresh.
Rectangle {
    id: page
    objectName: "desktopExploreView"
    property int destination: -1
    color: ZqDtColors.contentBg

    DesktopExploreViewState {
        id: exploreState
        objectName: "exploreState"
    }
    // Each load that found nothing is said as it ends (its state tells of nothing else), the
    // keyboard staying where it is: on Refresh, say, the empty page's words are otherwise met
    // only by reading the screen.
    function tellLoad() {
        if (!exploreState.loading && exploreState.empty && page.visible) Navigation.announcer.say(emptyState.title + ". " + emptyState.subtitle)
    }
    Connections {
        target: exploreState
        function onChanged() { Qt.callLater(page.tellLoad) }
    }

    ZqPageHeader {
        id: header
        width: parent.width
        title: "Explore"
        subtitle: "Music, avatars and worlds picked for you"
        actions: [
            Component {
                ZqGhostButton {
                    objectName: "exploreStories"
                    label: "Characters & scenes"
                    icon: "auto_stories"
                    action: () => exploreState.openLibrary(0)
                }
            },
            Component {
                ZqGhostButton {
                    objectName: "exploreRefresh"
                    label: "Refresh"
                    icon: "refresh"
                    action: () => exploreState.refresh()
                }
            }
        ]
    }

    ZqSpinner {
        objectName: "exploreLoading"
        anchors.centerIn: body
        width: 20
        height: 20
        color: ZqDtColors.accent
        visible: exploreState.loading
    }

    // The first person on this computer has nothing to be picked from yet.
    ZqEmptyState {
        id: emptyState
        objectName: "exploreEmpty"
        anchors.centerIn: body
        width: Math.min(body.width - 64, 520)
        visible: exploreState.empty
        icon: "explore"
        title: "Nothing to explore yet"
        subtitle: "Make a character or a scene to talk with, or write in your journal: Explore picks music, avatars and worlds from what you write."
        actionComponent: Component {
            Row {
                spacing: 8
                ZqButton {
                    objectName: "exploreEmptyStories"
                    label: "Create a character or scene"
                    icon: "add"
                    action: () => exploreState.createStory()
                }
                ZqGhostButton {
                    objectName: "exploreEmptyJournal"
                    label: "Open the journal"
                    icon: "menu_book"
                    action: () => exploreState.openJournal()
                }
            }
        }
    }

    Flickable {
        id: body
        objectName: "exploreList"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: !exploreState.loading && !exploreState.empty
        clip: true
        contentWidth: width
        contentHeight: sections.implicitHeight + 56
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: sections
            x: 32
            y: 28
            width: body.width - 64
            spacing: 32

            ExploreSection {
                key: "music"
                width: parent.width
                title: "Your music"
                subtitle: cards.length + " tracks made with your avatar"
                cards: exploreState.yourMusic
                artworkCover: true
                onTapped: (i) => exploreState.playYourMusic(i)
            }
            ExploreSection {
                key: "trending"
                width: parent.width
                title: "Trending now"
                subtitle: "What people here are listening to"
                cards: exploreState.trending
                onTapped: (i) => exploreState.playTrending(i)
            }
            ExploreSection {
                key: "avatars"
                width: parent.width
                title: "Avatars in sync"
                subtitle: "People whose inner weather matches yours"
                cards: exploreState.avatars
                cardWidth: 150
                cardHeight: 214
                icon: "north_east"
                circular: true
                verifiedMarks: true
                onTapped: (i) => exploreState.openAvatar(i)
            }
            ExploreSection {
                key: "characters"
                width: parent.width
                title: "Characters"
                subtitle: "Voices to think alongside"
                cards: exploreState.characters
                cardWidth: 168
                icon: "chat_bubble_outline_rounded"
                moreAction: () => exploreState.openLibrary(0)
                onTapped: (i) => exploreState.openCharacter(i)
            }
            ExploreSection {
                key: "scenes"
                width: parent.width
                title: "Scenes"
                subtitle: "Situations to practise in"
                cards: exploreState.scenes
                cardWidth: 260
                cardHeight: 216
                icon: "play_circle_outline"
                aspectRatio: 16 / 9
                moreAction: () => exploreState.openLibrary(1)
                onTapped: (i) => exploreState.openScene(i)
            }
        }
    }
}
