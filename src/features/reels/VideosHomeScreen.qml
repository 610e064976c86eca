import QtQuick
import QtQuick.Controls
import Quarnhold

// The videos home: a hero loop, the series row and two rows of tiles; a tile opens the
// vertical feed on the framed navigator. The controller decides what shows.
Item {
    id: home
    objectName: "videosHomeScreen"
    // The navigator of the frame this page runs in; the feed opens on it.
    property var navigator: null
    readonly property bool light: ZqDtColors.light
    readonly property color ink: light ? "#1A1A2E" : "white"
    readonly property color pageBg: light ? AppThemeService.solidBackgroundColor : "black"
    readonly property real tileWidth: 122
    readonly property real tileHeight: 122 * 16 / 9

    onVisibleChanged: if (visible) controller.shownAgain()

    // What a load found, said once it ends while the keyboard stays where it is (on Refresh,
    // say): the empty and error pages' words are otherwise met only by reading the screen.
    property string toldBody: ""
    function tellBody() {
        const body = controller.body
        if (body === home.toldBody) return
        home.toldBody = body
        if (!home.visible) return
        if (body === "empty") Navigation.announcer.say(emptyTitle.text + ". " + emptySubtitle.text)
        else if (body === "error") Navigation.announcer.say(errorTitle.text + ". " + errorSubtitle.text)
    }
    Connections {
        target: controller
        function onStateChanged() { Qt.callLater(home.tellBody) }
    }

    VideosHomeController {
        id: controller
        objectName: "videosHomeController"
        Component.onCompleted: start()
        onOpenFeed: {
            if (home.navigator)
                home.navigator.push(feedPage, { standalonePlayer: true, initialIndex: 0 })
        }
    }

    Component {
        id: feedPage
        ReelsFeedScreen {
            onBackRequested: home.navigator.back()
        }
    }

    Rectangle { anchors.fill: parent; color: home.pageBg }

    // ---- body: skeleton, error, empty or content, cross-faded
    Item {
        id: skeleton
        objectName: "videosHomeSkeleton"
        anchors.fill: parent
        opacity: controller.body === "loading" ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 260 } }
        readonly property color block: home.light ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.08)
        Column {
            width: parent.width
            spacing: 0
            Rectangle { width: parent.width; height: home.height * 0.74; color: skeleton.block }
            Repeater {
                model: [180, 140]
                delegate: Column {
                    required property var modelData
                    width: parent.width
                    Item { width: 1; height: 24 }
                    Rectangle { x: 16; width: modelData; height: 18; radius: 4; color: skeleton.block }
                    Item { width: 1; height: 12 }
                    Row {
                        x: 8
                        spacing: 4
                        Repeater {
                            model: 4
                            Rectangle { width: home.tileWidth; height: home.tileHeight; radius: 10; color: skeleton.block }
                        }
                    }
                }
            }
        }
    }

    Column {
        objectName: "videosHomeError"
        anchors.centerIn: parent
        spacing: 10
        opacity: controller.body === "error" ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 260 } }
        MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "play_circle_outline"; size: 64; color: home.ink }
        Text { id: errorTitle; anchors.horizontalCenter: parent.horizontalCenter; text: "Unable to load content"; color: home.ink; font.family: "Poppins"; font.pixelSize: 18; font.weight: Font.DemiBold }
        Text { id: errorSubtitle; anchors.horizontalCenter: parent.horizontalCenter; text: "Check back later for new videos"; color: home.ink; opacity: 0.7; font.family: "Poppins"; font.pixelSize: 14 }
        Rectangle {
            objectName: "videosHomeTryAgain"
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
            ZqPressArea { name: "Try Again"; anchors.fill: parent; onClicked: controller.tryAgain() }
        }
    }

    // The empty state asks to be pulled down, so it can be: a pull loads the grid.
    Flickable {
        objectName: "videosHomeEmptyPull"
        anchors.fill: parent
        contentWidth: width
        contentHeight: height
        boundsBehavior: Flickable.DragOverBounds
        flickableDirection: Flickable.VerticalFlick
        opacity: controller.body === "empty" ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 260 } }
        onDragEnded: if (contentY < -60 && !controller.isRefreshing) controller.refresh()

        Column {
            objectName: "videosHomeEmpty"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 360)
            spacing: 10
            MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "movie"; size: 72; color: home.ink }
            Text { id: emptyTitle; width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "No recommendations loaded"; color: home.ink; font.family: "Poppins"; font.pixelSize: 18; font.weight: Font.DemiBold }
            Text { id: emptySubtitle; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap; text: "Pull down to load, or tap the refresh icon in the top-right."; color: home.ink; opacity: 0.7; font.family: "Poppins"; font.pixelSize: 14 }
        }
    }

    Flickable {
        id: content
        objectName: "videosHomeContent"
        anchors.fill: parent
        contentWidth: width
        contentHeight: contentColumn.height
        opacity: controller.body === "content" ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 260 } }
        boundsBehavior: Flickable.DragOverBounds
        onVerticalOvershootChanged: if (verticalOvershoot < -80 && !controller.isRefreshing) controller.refresh()

        Column {
            id: contentColumn
            width: content.width

            VideosHomeHero {
                objectName: "videosHomeHero"
                width: parent.width
                height: Math.max(360, home.height * 0.74)
                visible: !!controller.hero.loopId
                item: controller.hero
                onPlay: controller.openVideo(controller.hero.loopId, "hero")
                onInfo: infoSheet.show(controller.hero)
                onCreatorTapped: controller.openHeroCreator()
            }

            SeriesRow {
                objectName: "loops-series-row"
                width: parent.width
                store: "videos"
                title: "Series"
                titleColor: home.ink
                posterWidth: 122
                onOpenFeed: if (home.navigator) home.navigator.push(feedPage, { standalonePlayer: true, initialIndex: 0 })
            }

            Repeater {
                model: [
                    { title: "Recommended For You", row: "recommended", list: controller.recommended },
                    { title: "Trending Now", row: "trending", list: controller.trending }
                ]
                delegate: Column {
                    id: section
                    required property var modelData
                    width: contentColumn.width
                    visible: modelData.list.count > 0
                    Item { width: 1; height: 24 }
                    Text {
                        x: 16
                        text: section.modelData.title
                        color: home.ink
                        font.family: "Poppins"; font.pixelSize: 17; font.weight: Font.Bold; font.letterSpacing: -0.2
                    }
                    Item { width: 1; height: 12 }
                    ListView {
                        objectName: "videosRow_" + section.modelData.row
                        width: parent.width
                        height: home.tileHeight + 44
                        orientation: ListView.Horizontal
                        leftMargin: 8; rightMargin: 8
                        clip: true
                        model: section.modelData.list
                        onContentXChanged: if (contentWidth > width && contentX + width >= contentWidth - 280) controller.requestLoadMore()
                        delegate: ReelsVideoTile {
                            width: home.tileWidth + 4
                            height: home.tileHeight + 44
                            tileWidth: home.tileWidth
                            tileHeight: home.tileHeight
                            light: home.light
                            ink: home.ink
                            onOpen: controller.openVideo(loopId, section.modelData.row)
                        }
                    }
                }
            }
            Item { width: 1; height: 100 }
        }
    }

    // ---- the top refresh button, over every state
    Rectangle {
        objectName: "videosHomeRefresh"
        anchors.right: parent.right; anchors.rightMargin: 12
        anchors.top: parent.top; anchors.topMargin: 8
        width: 44; height: 44; radius: 22
        color: home.light ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(0, 0, 0, 0.38)
        BusyIndicator {
            anchors.centerIn: parent
            width: 18; height: 18
            running: controller.isRefreshing
            visible: running
        }
        MaterialIcon { anchors.centerIn: parent; name: "refresh"; size: 23; color: home.ink; visible: !controller.isRefreshing }
        ZqPressArea { name: "Refresh"; anchors.fill: parent; onClicked: controller.refresh() }
    }

    // ---- the hero's description sheet: a modal popup, so a screen reader meets it as a named
    // dialog with the keyboard in it, and Escape or a tap above it closes it with the keyboard
    // back on Info.
    Popup {
        id: infoSheet
        PopupNode { popup: infoSheet; name: infoTitle.text; description: infoText.text }
        property var item: ({})
        readonly property int views: item.views || 0
        readonly property int likes: item.likes || 0
        function show(heroItem) { item = heroItem; open() }
        function hide() { close() }
        onOpened: infoCloseArea.forceActiveFocus(Qt.TabFocusReason)
        x: 0
        y: home.height * 0.22
        width: home.width
        height: home.height - y
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Overlay.modal: Item {}
        background: Rectangle {
            id: infoPanel
            objectName: "videosInfoSheet"
            radius: 16
            color: "#121212"
            Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 16; color: parent.color }
        }
        Column {
            anchors.fill: parent
            anchors.leftMargin: 20; anchors.rightMargin: 20; anchors.topMargin: 12; anchors.bottomMargin: 16
            spacing: 0
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 36; height: 4; radius: 2; color: Qt.rgba(1, 1, 1, 0.3) }
            Item { width: 1; height: 16 }
            Item {
                width: parent.width; height: 32
                Text {
                    id: infoTitle
                    objectName: "videosInfoTitle"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    anchors.left: parent.left; anchors.right: infoClose.left; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: (infoSheet.item.infoName || "") !== "" ? infoSheet.item.infoName : "Details"
                    elide: Text.ElideRight
                    color: "white"
                    font.family: "Poppins"; font.pixelSize: 18; font.weight: Font.Bold
                }
                MaterialIcon {
                    id: infoClose
                    objectName: "videosInfoClose"
                    anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                    name: "close"; size: 22; color: "white"
                    ZqPressArea { id: infoCloseArea; name: "Close"; anchors.fill: parent; anchors.margins: -8; onClicked: infoSheet.hide() }
                }
            }
            Item { width: 1; height: 4; visible: stats.visible }
            Text {
                id: stats
                objectName: "videosInfoStats"
                visible: infoSheet.views > 0 || infoSheet.likes > 0
                text: [infoSheet.views > 0 ? ReelText.countOf(infoSheet.views, "view", "views") : "",
                       infoSheet.likes > 0 ? ReelText.countOf(infoSheet.likes, "like", "likes") : ""].filter(t => t !== "").join(" · ")
                color: Qt.rgba(1, 1, 1, 0.6)
                font.family: "Poppins"; font.pixelSize: 12
            }
            Item { width: 1; height: 16 }
            Flickable {
                width: parent.width
                height: Math.min(infoText.height, home.height * 0.42)
                contentHeight: infoText.height
                clip: true
                Text {
                    id: infoText
                    objectName: "videosInfoText"
                    width: parent.width
                    text: (infoSheet.item.infoText || "") !== "" ? infoSheet.item.infoText : "No description available for this loop."
                    color: (infoSheet.item.infoText || "") !== "" ? "white" : Qt.rgba(1, 1, 1, 0.55)
                    wrapMode: Text.Wrap
                    lineHeight: 1.45
                    font.family: "Poppins"; font.pixelSize: 15
                }
            }
        }
    }
}
