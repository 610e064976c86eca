import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Quarnhold

// The public profile of one avatar: a header that scrolls away (cover, picture, name, counts,
// description, actions), a tab bar pinned once the header is gone, and the selected tab.
Rectangle {
    id: screen
    objectName: "profileScreen"
    color: ZqDtColors.contentBg

    // Neither: the signed-in person's own current avatar.
    property string userId: ""
    property string avatarId: ""
    property int tab: 0
    // The title bar names the profile's avatar once known, not the page it was opened from; a
    // hidden private profile stays unnamed.
    readonly property string breadcrumb: !profile.privateHidden && profile.avatarName !== "" ? profile.avatarName : "Profile"

    readonly property bool hasCover: profile.coverImageUrl.length > 0
    readonly property color primaryFg: !hasCover ? ZqDtColors.textPrimary : profile.coverPrefersDark ? "#0F172A" : "white"
    readonly property color secondaryFg: !hasCover ? ZqDtColors.textSecondary : profile.coverPrefersDark ? "#E6334155" : "#E6FFFFFF"
    readonly property color actionSurface: !hasCover ? ZqDtColors.elevatedBg : profile.coverPrefersDark ? "#B3FFFFFF" : "#59000000"
    readonly property color actionBorder: !hasCover ? ZqDtColors.border : profile.coverPrefersDark ? "#33000000" : "#40FFFFFF"
    readonly property color chipSurface: !hasCover ? ZqDtColors.elevatedBg : profile.coverPrefersDark ? "#99FFFFFF" : "#40000000"

    ProfileScreenState {
        id: profile
        objectName: "profileScreenState"
        userIdInput: screen.userId
        avatarIdInput: screen.avatarId
        onNotice: (text, kind) => AppToasts.show(kind === "error" ? "error" : "info", text, 4000)
        onCloseRequested: if (Navigation.depth > 1) Navigation.back()
    }

    // The private notice takes the place of the whole page.
    Item {
        objectName: "profilePrivateNotice"
        anchors.fill: parent
        visible: profile.privateHidden
        ZqIconButton {
            objectName: "profilePrivateBack"
            x: 12
            y: 8
            visible: Navigation.depth > 1
            icon: "arrow_back"
            tooltip: "Back"
            action: () => profile.goBack()
        }
        Column {
            anchors.centerIn: parent
            spacing: 12
            ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "lock"; size: 40; color: ZqDtColors.textSecondary }
            Text {
                text: "This profile is private"
                horizontalAlignment: Text.AlignHCenter
                font.family: ZqDtText.body.family
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: ZqDtColors.textPrimary
            }
        }
    }

    Flickable {
        id: page
        objectName: "profilePage"
        anchors.fill: parent
        visible: !profile.privateHidden
        contentWidth: width
        contentHeight: body.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        // Each tab pages on from the page's own scrolling.
        onContentYChanged: {
            const maximum = contentHeight - height
            if (screen.tab === 0) postsTab.scrolled(contentY, maximum)
            else if (screen.tab === 1) musicTabView.scrolled(contentY, maximum)
            else if (screen.tab === 2) videosTabView.scrolled(contentY, maximum)
        }

        Column {
            id: body
            width: page.width

            Item {
                id: header
                objectName: "profileHeader"
                width: parent.width
                height: headerColumn.height + 20

                // The cover behind the header, cut where the header ends.
                Item {
                    width: parent.width
                    height: parent.height
                    clip: true
                    ProfileCover {
                        objectName: "profileCover"
                        width: parent.width
                        source: profile.coverImageUrl
                        prefersDark: profile.coverPrefersDark
                        // A new function each time the framing changes, so the picture is laid out again.
                        frameOf: { profile.coverFraming; return (pw, ph, bw, bh) => profile.coverFrame(pw, ph, bw, bh) }
                    }
                }

                // The top bar spans the page; the rest is one centred column, as the tabs are.
                Column {
                    id: headerColumn
                    x: 20
                    width: parent.width - 40
                    spacing: 0
                    readonly property real contentWidth: Math.min(width, 860)

                    // Top bar.
                    Item {
                        width: parent.width
                        height: 56
                        ZqIconButton {
                            id: backButton
                            objectName: "profileBack"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: Navigation.depth > 1 && profile.isGuest
                            icon: "arrow_back"
                            tooltip: "Back"
                            color: screen.primaryFg
                            action: () => profile.goBack()
                        }
                        // The side menu every phone-style page carries.
                        CommonTopMenuButton {
                            objectName: "profileMenuButton"
                            x: backButton.visible ? backButton.width + 8 : 0
                            anchors.verticalCenter: parent.verticalCenter
                            onTapped: sideMenu.open()
                        }
                        ZqIconButton {
                            objectName: profile.topAction === "settings" ? "profileSettings" : "profileChat"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: profile.topAction.length > 0
                            size: 44
                            iconSize: profile.topAction === "settings" ? 28 : 24
                            icon: profile.topAction === "settings" ? "settings" : "chat_bubble_outline"
                            tooltip: profile.topAction === "settings" ? "Settings" : "Chat"
                            color: screen.primaryFg
                            action: () => profile.topAction === "settings" ? profile.openSettings() : profile.startChat()
                        }
                    }

                    // Identity row.
                    Row {
                        objectName: "profileIdentity"
                        spacing: 16
                        width: headerColumn.contentWidth
                        anchors.horizontalCenter: parent.horizontalCenter
                        Item {
                            objectName: "profilePicture"
                            width: 120
                            height: 120
                            Rectangle {
                                visible: profile.hasHalo
                                anchors.fill: parent
                                radius: 60
                                gradient: Gradient {
                                    GradientStop { position: 0.0; color: profile.haloPrimary }
                                    GradientStop { position: 0.6; color: profile.haloSecondary }
                                    GradientStop { position: 1.0; color: "transparent" }
                                }
                            }
                            Rectangle {
                                anchors.centerIn: parent
                                width: 105
                                height: 105
                                radius: 52.5
                                color: "transparent"
                                border.width: 3
                                border.color: "#7C4DFF"
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: 3
                                    radius: width / 2
                                    color: ZqDtColors.elevatedBg
                                    clip: true
                                    ZqGlyph {
                                        anchors.centerIn: parent
                                        visible: face.status !== Image.Ready && face.status !== Image.Loading
                                        name: "person"
                                        size: 50
                                        color: ZqDtColors.textSecondary
                                    }
                                    Image {
                                        id: face
                                        anchors.fill: parent
                                        source: profile.avatarImageUrl
                                        visible: status === Image.Ready
                                        fillMode: Image.PreserveAspectCrop
                                        asynchronous: true
                                        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                                        layer.effect: OpacityMask {
                                            maskSource: Rectangle { width: face.width; height: face.height; radius: width / 2 }
                                        }
                                    }
                                }
                            }
                        }
                        Column {
                            width: parent.width - 136
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 0
                            Row {
                                spacing: 6
                                width: parent.width
                                visible: !profile.isLoading || profile.avatarName.length > 0
                                Text {
                                    objectName: "profileName"
                                    width: Math.min(implicitWidth, parent.width - 40)
                                    text: profile.shownName
                                    elide: Text.ElideRight
                                    font.family: ZqDtText.title.family
                                    font.pixelSize: 22
                                    font.weight: Font.Bold
                                    color: screen.primaryFg
                                }
                                VerifiedMarkFor {
                                    anchors.verticalCenter: parent.verticalCenter
                                    userId: profile.ownerUserId
                                    size: 2
                                }
                            }
                            Rectangle {
                                visible: profile.isLoading && profile.avatarName.length === 0
                                width: 140; height: 24; radius: 8
                                color: Qt.rgba(ZqDtColors.elevatedBg.r, ZqDtColors.elevatedBg.g, ZqDtColors.elevatedBg.b, 0.3)
                            }
                            Item { width: 1; height: 12 }
                            Row {
                                spacing: 8
                                ProfileStat { objectName: "profileFollowers"; value: profile.followersText; label: profile.followersLabel; loading: profile.isLoading; surface: screen.chipSurface; outline: !screen.hasCover; foreground: screen.primaryFg; secondary: screen.secondaryFg }
                                ProfileStat { objectName: "profileFollowing"; value: profile.followingText; label: "Following"; loading: profile.isLoading; surface: screen.chipSurface; outline: !screen.hasCover; foreground: screen.primaryFg; secondary: screen.secondaryFg }
                            }
                            Item { width: 1; height: 10 }
                            Row {
                                spacing: 6
                                ProfileStat { objectName: "profileSongs"; small: true; value: profile.songsText; label: profile.songsLabel; loading: profile.isLoading; surface: screen.chipSurface; outline: !screen.hasCover; foreground: screen.primaryFg; secondary: screen.secondaryFg }
                                ProfileStat { objectName: "profilePlays"; small: true; value: profile.playsText; label: profile.playsLabel; loading: profile.isLoading; surface: screen.chipSurface; outline: !screen.hasCover; foreground: screen.primaryFg; secondary: screen.secondaryFg }
                                ProfileStat { objectName: "profileLikes"; small: true; value: profile.likesText; label: profile.likesLabel; loading: profile.isLoading; surface: screen.chipSurface; outline: !screen.hasCover; foreground: screen.primaryFg; secondary: screen.secondaryFg }
                            }
                        }
                    }

                    // Description, folded to three lines.
                    Item { width: 1; height: profile.avatarDescription.length > 0 ? 12 : 0 }
                    Text {
                        id: description
                        objectName: "profileDescription"
                        visible: profile.avatarDescription.length > 0
                        width: headerColumn.contentWidth
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: profile.avatarDescription
                        wrapMode: Text.Wrap
                        maximumLineCount: profile.descriptionExpanded ? 100 : 3
                        elide: Text.ElideRight
                        font.family: ZqDtText.body.family
                        font.pixelSize: 14
                        font.letterSpacing: 1
                        color: screen.secondaryFg
                        Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                    }
                    Text {
                        id: measure
                        visible: false
                        width: description.width
                        text: description.text
                        wrapMode: Text.Wrap
                        font: description.font
                    }
                    Text {
                        objectName: "profileReadMore"
                        x: (headerColumn.width - headerColumn.contentWidth) / 2
                        visible: description.visible && measure.lineCount > 3
                        text: profile.descriptionExpanded ? "Read less" : "Read more"
                        topPadding: 4
                        font.family: ZqDtText.body.family
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: screen.hasCover ? screen.primaryFg : ZqDtColors.accent
                        ZqPressArea { anchors.fill: parent; name: "Read more"; checkable: true; checked: profile.descriptionExpanded; onClicked: profile.toggleDescription() }
                    }

                    // Actions.
                    Item { width: 1; height: 16 }
                    Row {
                        id: actions
                        objectName: "profileActions"
                        width: headerColumn.contentWidth
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 12
                        readonly property real share: (width - spacing - (more.visible ? more.width + 8 : 0)) / 2
                        ProfileActionButton {
                            objectName: profile.primaryAction === "edit" ? "profileEdit"
                                        : profile.isFollowing ? "profileUnfollow" : "profileFollow"
                            width: actions.share
                            primary: profile.primaryAction === "follow" && !profile.isFollowing
                            icon: profile.primaryAction === "edit" ? "edit" : profile.isFollowing ? "check" : "add"
                            label: profile.primaryAction === "edit" ? "Edit" : profile.isFollowing ? "Following" : "Follow"
                            name: profile.primaryAction === "edit" ? "Edit" : "Follow"
                            checkable: profile.primaryAction === "follow"
                            checked: profile.isFollowing
                            surface: screen.actionSurface
                            border: screen.actionBorder
                            foreground: screen.primaryFg
                            action: () => profile.primaryAction === "edit" ? profile.openEdit() : profile.toggleFollow()
                        }
                        ProfileActionButton {
                            objectName: "profileShare"
                            width: actions.share
                            icon: "share"
                            label: "Share Profile"
                            surface: screen.actionSurface
                            border: screen.actionBorder
                            foreground: screen.primaryFg
                            action: () => profile.shareProfile()
                        }
                        ZqIconButton {
                            id: more
                            objectName: "profileMore"
                            visible: profile.showsMore
                            size: 40
                            icon: "more_horiz"
                            tooltip: "More"
                            accessibleName: "More for this profile"
                            color: screen.primaryFg
                            action: () => moreMenu.open()
                            ZqMenu {
                                id: moreMenu
                                objectName: "profileMoreMenu"
                                name: "Profile menu"
                                x: more.width - width
                                y: more.height + 4
                                width: 232
                                Repeater {
                                    model: [{ key: "report", label: "Report profile" }, { key: "block", label: profile.blockLabel }]
                                    delegate: ZqMenuItem {
                                        required property var modelData
                                        objectName: "profileMore_" + modelData.key
                                        label: modelData.label
                                        tint: modelData.key === "block" ? "#F4212E" : ZqDtColors.textPrimary
                                        action: () => { moreMenu.close(); profile.safetyAction(modelData.key) }
                                    }
                                }
                            }
                        }
                    }
                    Item { width: 1; height: 20 }
                }
            }

            ProfileTabBar {
                id: tabBar
                width: parent.width
                current: screen.tab
                onChosen: (index) => {
                    screen.tab = index
                    if (index === 0) postsTab.refreshOnReveal()
                }
            }

            // The body: a spinner until the name is known, then the selected tab.
            ZqSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: profile.avatarName.length === 0
                color: ZqDtColors.accent
            }

            Column {
                objectName: "profilePostsTab"
                width: Math.min(parent.width, 700)
                anchors.horizontalCenter: parent.horizontalCenter
                visible: profile.avatarName.length > 0 && screen.tab === 0
                topPadding: 16
                bottomPadding: 250

                ProfilePostsTabState {
                    id: postsTab
                    objectName: "profilePostsTabState"
                    avatarId: profile.avatarId
                    avatarName: profile.avatarName
                    avatarImageUrl: profile.avatarImageUrl
                }
                JournalFeedViewState {
                    id: postsFeed
                    scoped: true
                    postIds: postsTab.shownPosts
                }
                ZqSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: postsTab.view === "loading"
                    color: ZqDtColors.accent
                }
                ZqEmptyState {
                    objectName: "profilePostsEmpty"
                    width: parent.width
                    visible: postsTab.view === "empty" || postsTab.view === "signIn"
                    icon: postsTab.view === "signIn" ? "lock" : "menu_book"
                    title: postsTab.view === "signIn" ? "Sign In to View Posts" : "No published posts yet"
                    subtitle: postsTab.view === "signIn" ? "You must be logged in to view avatar posts" : ""
                    actionComponent: postsTab.view === "empty" ? postsRefresh : null
                    Component {
                        id: postsRefresh
                        ZqButton {
                            objectName: "profilePostsRefresh"
                            label: "Refresh"
                            icon: "refresh"
                            action: () => postsTab.pullToRefresh()
                        }
                    }
                }
                Repeater {
                    model: postsTab.view === "posts" ? postsFeed.posts : null
                    delegate: JournalFeedItem {
                        width: parent.width
                        feed: postsFeed
                    }
                }
                ZqSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: postsTab.view === "posts" && postsTab.hasMore
                    color: ZqDtColors.accent
                }
            }

            ProfileVideosTab {
                id: videosTabView
                objectName: "profileVideosTab"
                width: parent.width
                visible: profile.avatarName.length > 0 && screen.tab === 2
                active: screen.tab === 2
                avatarId: profile.avatarId
                avatarName: profile.avatarName
                avatarImageUrl: profile.avatarImageUrl
                guest: profile.isGuest
            }

            ProfileMusicTab {
                id: musicTabView
                objectName: "profileMusicTab"
                width: parent.width
                visible: profile.avatarName.length > 0 && screen.tab === 1
                active: screen.tab === 1
                avatarId: profile.avatarId
                avatarName: profile.avatarName
            }
        }
    }

    CommonTopMenuDrawer {
        id: sideMenu
        objectName: "profileSideMenu"
        onItemSelected: item => profile.menuSelected(item)
    }

    // The tab bar pinned at the top once the header has scrolled off.
    ProfileTabBar {
        objectName: "profilePinnedTabs"
        visible: page.visible && page.contentY > tabBar.y
        width: parent.width
        current: screen.tab
        onChosen: (index) => {
            screen.tab = index
            if (index === 0) postsTab.refreshOnReveal()
        }
    }
}
