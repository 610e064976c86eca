import QtQuick
import QtQuick.Controls
import QtMultimedia
import Quarnhold

// The vertical reels feed: one loop per page, one playing at a time. Everything that decides
// (which list, which page plays, likes, views) is the controller's.
Item {
    id: screen
    objectName: "reelsFeedScreen"
    property int initialIndex: -1
    property bool standalonePlayer: false
    property string loopId: ""
    property real initialPositionMs: -1
    // Opened as a page of its own: the back arrow closes it; hosted, the host is told.
    property bool backClosesPage: false
    signal backRequested()

    readonly property bool windowShown: Window.window ? Window.window.visibility !== Window.Minimized && Window.window.visibility !== Window.Hidden : true
    onWindowShownChanged: feed.setWindowShown(windowShown)
    StackView.onDeactivated: feed.setCovered(true)
    StackView.onActivated: feed.setCovered(false)
    // A workspace page the rail leaves is only hidden: a hidden feed is covered, so it is silent.
    onVisibleChanged: feed.setCovered(!visible)
    StackView.onRemoved: feed.close()
    // The root navigator's page the feed sits in (itself, or the shell page that frames it).
    function hostPageId() {
        for (let p = screen.parent; p; p = p.parent)
            if (p.objectName === "pageHost") return p.pageId
        return -1
    }

    ReelsFeedController {
        id: feed
        objectName: "reelsFeedController"
        Component.onCompleted: {
            start(screen.initialIndex, screen.standalonePlayer, screen.loopId, screen.initialPositionMs)
            observePage(screen.hostPageId())
        }
        onScrollToPage: (index, animated) => {
            if (animated) {
                pager.highlightMoveDuration = 300
                pager.currentIndex = index
            } else {
                pager.highlightMoveDuration = 0
                pager.positionViewAtIndex(index, ListView.Beginning)
                pager.currentIndex = index
            }
        }
    }
    Component.onDestruction: feed.close()

    // The chrome follows the theme: in light mode the states and the feed are drawn on the page
    // colour, the splash picture showing faintly through it.
    readonly property bool lightChrome: AppThemeService.isLightMode
    readonly property color stateInk: lightChrome ? AppThemeService.textPrimary : "white"
    Rectangle {
        objectName: "reelsBackdrop"
        anchors.fill: parent
        color: screen.lightChrome ? AppThemeService.solidBackgroundColor : "black"
    }
    // Behind the empty state and the feed alike; light chrome veils it with the page colour
    // (93 % when empty, 88 % behind the feed).
    Image {
        objectName: "reelsBackdropPicture"
        anchors.fill: parent
        visible: feed.situation !== "loading"
        source: visible ? "qrc:/assets/images/SplashBackground_v2.jpg" : ""
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        opacity: !screen.lightChrome ? 1 : feed.situation === "feed" ? 0.12 : 0.07
    }

    // ---- loading: two placeholder pages that cannot be swiped
    ListView {
        id: reelsBones
        objectName: "reelsSkeleton"
        anchors.fill: parent
        visible: feed.situation === "loading"
        model: visible ? 2 : 0
        orientation: ListView.Vertical
        interactive: false
        clip: true
        readonly property color bone: screen.lightChrome ? "#DDE3EC" : "#2A2A31"
        readonly property color sheen: screen.lightChrome ? "#F1F4F8" : "#3A3A43"
        delegate: Rectangle {
            objectName: "reelsSkeletonPage"
            width: reelsBones.width
            height: reelsBones.height
            color: screen.lightChrome ? AppThemeService.solidBackgroundColor : "black"
            GatedShimmer {
                anchors.fill: parent
                baseColor: reelsBones.bone
                highlightColor: reelsBones.sheen
                Item {
                    width: parent ? parent.width : 0
                    height: parent ? parent.height : 0
                    Column {
                        anchors.right: parent.right; anchors.rightMargin: 16
                        anchors.bottom: parent.bottom; anchors.bottomMargin: 120
                        spacing: 24
                        Repeater { model: 3; Rectangle { width: 50; height: 50; radius: 25; color: reelsBones.bone } }
                    }
                    Column {
                        x: 16; anchors.bottom: parent.bottom; anchors.bottomMargin: 40
                        spacing: 12
                        Row { spacing: 12; Rectangle { width: 40; height: 40; radius: 20; color: reelsBones.bone } Rectangle { width: 120; height: 16; radius: 4; color: reelsBones.bone; anchors.verticalCenter: parent.verticalCenter } }
                        Rectangle { width: 250; height: 14; radius: 4; color: reelsBones.bone }
                        Rectangle { width: 200; height: 14; radius: 4; color: reelsBones.bone }
                    }
                }
            }
        }
    }

    // ---- empty or failed
    Column {
        objectName: "reelsEmpty"
        anchors.centerIn: parent
        visible: feed.situation === "empty"
        spacing: 10
        MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: feed.loadFailed ? "cloud_off" : "video_library"; size: 64; color: screen.stateInk }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: feed.emptyTitle; color: screen.stateInk; font.family: "Poppins"; font.pixelSize: 18 }
        Text { anchors.horizontalCenter: parent.horizontalCenter; horizontalAlignment: Text.AlignHCenter; text: feed.emptyLine; color: screen.stateInk; opacity: 0.75; font.family: "Poppins"; font.pixelSize: 14 }
        Rectangle {
            objectName: "reelsTryAgain"
            anchors.horizontalCenter: parent.horizontalCenter
            width: tryRow.width + 36; height: 40; radius: 20
            color: ZqDtColors.accent
            Row {
                id: tryRow
                anchors.centerIn: parent
                spacing: 6
                MaterialIcon { name: "refresh"; size: 18; color: ZqDtColors.onAccent; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Try Again"; color: ZqDtColors.onAccent; font.family: "Poppins"; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
            }
            ZqPressArea { name: "Try Again"; anchors.fill: parent; onClicked: feed.tryAgain() }
        }
    }

    // ---- the feed
    ListView {
        id: pager
        objectName: "reelsPager"
        anchors.fill: parent
        visible: feed.situation === "feed"
        model: feed.model
        orientation: ListView.Vertical
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        preferredHighlightBegin: 0
        preferredHighlightEnd: height
        highlightMoveDuration: 300
        cacheBuffer: Math.max(0, height * 2)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        onCurrentIndexChanged: if (currentIndex >= 0 && count > 0) feed.pageChanged(currentIndex)
        onMovingChanged: feed.scrollingChanged(moving, Math.round(contentY / Math.max(1, height)))
        delegate: ReelPage {
            width: pager.width
            height: pager.height
            controller: feed
            standalonePlayer: screen.standalonePlayer
            current: ListView.isCurrentItem
            onCommentsRequested: (index) => {
                if (!feed.canComment()) {
                    AppToasts.error("Error: You must be logged in to comment")
                    return
                }
                comments.openFor(index, loopId)
            }
            onShareRequested: (index) => share.openFor(index)
        }
        Keys.onDownPressed: incrementCurrentIndex()
        Keys.onUpPressed: decrementCurrentIndex()
        focus: true
    }

    // ---- the top control: a back arrow for a bare player
    Rectangle {
        objectName: "reelsBack"
        visible: screen.standalonePlayer
        x: 12; y: 8
        width: 40; height: 40; radius: 20
        color: Qt.rgba(0, 0, 0, 0.45)
        MaterialIcon { anchors.centerIn: parent; name: "arrow_back"; size: 22; color: "white" }
        ZqPressArea {
            name: "Back"
            anchors.fill: parent
            onClicked: {
                feed.close()
                if (screen.backClosesPage) feed.goBack()
                else screen.backRequested()
            }
        }
    }

    // ---- the top control otherwise: the menu button, which opens the side menu
    CommonTopMenuButton {
        objectName: "reelsMenuButton"
        visible: !screen.standalonePlayer
        x: 12; y: 8
        iconColor: "white"
        backgroundColor: Qt.rgba(0, 0, 0, 0.45)
        borderColor: Qt.rgba(1, 1, 1, 0.18)
        onTapped: if (drawer.item) drawer.item.open()
    }
    // Only a feed that is not a bare player has the side menu (a drawer listens at the window's
    // edge, so the bare player makes none).
    Loader {
        id: drawer
        anchors.fill: parent
        active: !screen.standalonePlayer
        sourceComponent: CommonTopMenuDrawer {
            selected: "videos"
            onItemSelected: item => feed.menuSelected(item)
        }
    }

    ReelCommentsSheet {
        id: comments
        anchors.fill: parent
        onOpenedChanged: opened ? feed.pauseCurrent() : feed.resumeCurrent()
    }

    ReelShareSheet {
        id: share
        anchors.fill: parent
        controller: feed
    }
}
