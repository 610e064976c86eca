import QtQuick
import Quarnhold

// The phone-layout "Explore" page: the person's music, then scenes, characters, trending songs
// and nearby avatars for the current avatar, each section with its own states. The sections
// bound to the avatar are made anew whenever the current avatar changes.
Item {
    id: screen
    objectName: "dashboardScreen"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Explore"
    property var arguments: ({})

    DashboardScreenState {
        id: dash
        arguments: screen.arguments || ({})
    }

    ThemedBackground {}

    Flickable {
        id: page
        objectName: "dashboardPage"
        // The bottom bar keeps its own place: the page ends at its top edge.
        anchors { top: parent.top; left: parent.left; right: parent.right; bottom: bottomBar.top }
        contentHeight: sections.implicitHeight + topBar.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: sections
            y: topBar.height
            width: page.width
            Item { width: 1; height: 16 }

            Header {
                title: "Your Music"
                icon: "favorite"
                moreAction: () => dash.openMore("music")
            }
            ForYouSectionWidget { width: parent.width }
            Item { width: 1; height: 20 }

            StartMeditationWidget { width: parent.width }
            Item { width: 1; height: 20 }

            Repeater {
                objectName: "avatarKeyedSections"
                model: [dash.avatarKey]
                delegate: Column {
                    required property string modelData
                    width: sections.width

                    Header {
                        title: "Scenes"
                        icon: "theater_comedy"
                        subtitle: "Play it as yourself. Your choices move the story."
                        createLabel: "New scene"
                        createAction: () => dash.create("scenes")
                        moreAction: () => dash.openMore("scenes")
                    }
                    ScenariosSectionState { id: scenes }
                    StorySectionWidget { width: parent.width; kind: "scenes"; source: scenes }
                    Item { width: 1; height: 20 }

                    Header {
                        title: "AI Characters"
                        icon: "auto_awesome"
                        subtitle: "Someone to talk to, who remembers you."
                        createLabel: "New character"
                        createAction: () => dash.create("characters")
                        moreAction: () => dash.openMore("characters")
                    }
                    CharactersSectionState { id: characters }
                    StorySectionWidget { width: parent.width; kind: "characters"; source: characters }
                    Item { width: 1; height: 20 }

                    Header { title: "Global Trending"; icon: "trending_up" }
                    GlobalTrendingSectionWidget { width: parent.width }
                    Item { width: 1; height: 20 }

                    Header { title: "Nearby Avatars"; icon: "people" }
                    AvatarsInSyncSectionWidget { width: parent.width }
                    Item { width: 1; height: 120 }
                }
            }
        }
    }

    // Docked in the page under both bars; above them while the full player is open. One copy.
    GlobalMusicPlayerOverlay {
        anchors.fill: parent
        z: dash.playerExpanded ? 3 : 0
    }

    // --- Top bar ---
    // The page scrolls under it, so it has a backing of its own.
    Item {
        id: topBar
        objectName: "dashboardTopBar"
        width: parent.width
        height: 56
        z: 1
        Rectangle {
            objectName: "dashboardTopBarBacking"
            anchors.fill: parent
            color: AppThemeService.scaffoldBackground
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppThemeService.tabBarBorder
        }
        CommonTopMenuButton {
            objectName: "dashboardMenuButton"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            onTapped: drawer.open()
        }
        Text {
            anchors.centerIn: parent
            text: "Explore"
            font.pixelSize: 20
            font.bold: true
            color: AppThemeService.textPrimary
        }
    }

    CommonBottomNavBar {
        id: bottomBar
        objectName: "dashboardBottomBar"
        z: 1
        current: "dashboard"
        width: parent.width
        anchors.bottom: parent.bottom
    }

    FloatingAIAssistantButton { z: 4 }

    CommonTopMenuDrawer {
        id: drawer
        onItemSelected: item => dash.menuSelected(item)
    }

    component Header: SectionHeaderWidget {
        x: 16
        width: parent ? parent.width - 32 : 0
        height: implicitHeight + 8
    }

    Component.onCompleted: Qt.callLater(dash.afterFirstFrame)
}
