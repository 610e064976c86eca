import QtQuick
import QtQuick.Controls
import Quarnhold

// The phone library's home: the sections the view state lists, in its order. The series row
// comes from the host (its own area), as `seriesRow`.
ListView {
    id: home
    objectName: "musicHomeList"
    required property var view
    property Component seriesRow: null

    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: view.accent
    readonly property color primaryText: light ? "#1A1A2E" : "white"
    readonly property color secondaryText: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color mutedText: light ? "#78787F" : "#9B9B9B"

    function alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    model: view.sections
    clip: true
    boundsBehavior: Flickable.DragAndOvershootBounds
    topMargin: 8
    bottomMargin: 110
    spacing: 0
    onContentYChanged: home.view.homeScrolled(contentY - originY + topMargin, Math.max(0, contentHeight + topMargin + bottomMargin - height))
    onVerticalOvershootChanged: if (verticalOvershoot < -80 && !refreshing.running) { refreshing.running = true; home.view.refresh() }
    Timer { id: refreshing; interval: 1200 }

    // ---- the chrome every section shares
    component SectionShell: Item {
        id: shell
        default property alias content: inner.data
        property var darkColors: null
        property var lightColors: null
        property real innerTop: 14
        property real innerSide: 14
        readonly property bool bare: home.light && !lightColors
        width: home.width
        implicitHeight: inner.childrenRect.height + innerTop * 2 + 14
        Rectangle {
            x: 12
            width: parent.width - 24
            height: parent.height - 14
            radius: 20
            visible: !shell.bare
            border.width: 1
            border.color: AppThemeService.cardBorderColor
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: ((home.light ? shell.lightColors : shell.darkColors) || ["#1E1E1E", "#181818"])[0] }
                GradientStop { position: 1; color: ((home.light ? shell.lightColors : shell.darkColors) || ["#1E1E1E", "#181818"])[1] }
            }
        }
        Item {
            id: inner
            x: 12 + shell.innerSide
            y: shell.innerTop
            width: parent.width - 24 - shell.innerSide * 2
            height: childrenRect.height
        }
    }

    component SectionHeader: Item {
        id: header
        property string icon
        property string title
        property color colour: home.accent
        property bool playAll: false
        signal playAllTapped()
        width: parent ? parent.width : 300
        height: 32
        Rectangle {
            width: 32
            height: 32
            radius: 10
            color: home.alpha(header.colour, 0.12)
            border.width: 1
            border.color: home.alpha(header.colour, 0.25)
            MaterialIcon { anchors.centerIn: parent; name: header.icon; size: 18; color: header.colour }
        }
        Text {
            x: 42
            width: parent.width - 42 - (pill.visible ? pill.width + 8 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: header.title
            elide: Text.ElideRight
            font.pixelSize: 17
            font.weight: Font.Bold
            color: home.primaryText
        }
        Rectangle {
            id: pill
            objectName: "sectionPlayAll_" + header.title
            visible: header.playAll
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: pillRow.implicitWidth + 20
            height: 28
            radius: 14
            color: home.light ? AppThemeService.cardColor : AppThemeService.tabBarBackground
            border.width: 1
            border.color: home.light ? AppThemeService.cardBorderColor : AppThemeService.tabBarBorder
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 4
                MaterialIcon { name: "play_arrow"; size: 16; color: home.secondaryText; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Play all"; font.pixelSize: 12; color: home.secondaryText; anchors.verticalCenter: parent.verticalCenter }
            }
            ZqPressArea { name: "Play all"; anchors.fill: parent; onClicked: header.playAllTapped() }
        }
    }

    component TileBackground: Rectangle {
        property bool current: false
        property real currentTint: 0.14
        property color borderTone: AppThemeService.cardBorderColor
        radius: 12
        color: home.light ? (current ? Qt.tint(AppThemeService.cardColor, home.alpha(home.accent, 0.12)) : AppThemeService.cardColor)
                          : (current ? home.alpha(home.accent, currentTint) : "#212121")
        border.width: 1
        border.color: home.light ? (current ? home.alpha(home.accent, 0.45) : AppThemeService.cardBorderColor)
                                 : (current ? home.alpha(home.accent, 0.28) : borderTone)
    }

    // A numbered song of the three-row shelves.
    component SpeedDialTile: Item {
        id: tile
        required property var tileData
        property string section
        width: 240
        height: 76
        Rectangle {
            anchors.fill: parent
            radius: 14
            visible: !home.light
            border.width: 1
            border.color: tile.tileData.current ? home.alpha(home.accent, 0.38) : AppThemeService.cardBorderColor
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: tile.tileData.current ? home.alpha(home.accent, 0.22) : "#262626" }
                GradientStop { position: 1; color: tile.tileData.current ? "#1A1A1A" : "#1E1E1E" }
            }
        }
        TileBackground { anchors.fill: parent; visible: home.light; radius: 14; current: tile.tileData.current }
        MusicArtwork {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            artworkUrl: tile.tileData.artworkUrl
            musicUrl: tile.tileData.musicUrl
            artworkBytes: tile.tileData.artworkBytes
            size: 56
            Rectangle {
                width: 18
                height: 18
                radius: 9
                x: -3
                y: -3
                color: Qt.rgba(0, 0, 0, 0.72)
                Text { anchors.centerIn: parent; text: tile.tileData.number; font.pixelSize: 10; font.weight: Font.Black; color: "white" }
            }
        }
        Column {
            x: 76
            width: parent.width - 76 - 40
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                width: parent.width
                text: tile.tileData.title
                elide: Text.ElideRight
                font.pixelSize: 14
                font.weight: Font.Bold
                color: tile.tileData.current ? home.accent : home.primaryText
            }
            Text { width: parent.width; text: tile.tileData.context; elide: Text.ElideRight; font.pixelSize: 12; color: home.mutedText }
        }
        MaterialIcon {
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            name: tile.tileData.playing ? "pause_circle_outline" : "play_circle_outline"
            size: 26
            color: tile.tileData.current ? home.accent : home.secondaryText
        }
        ZqPressArea {
            name: tile.tileData.title
            objectName: "homeTile_" + tile.section + "_" + tile.tileData.number
            anchors.fill: parent
            onClicked: home.view.playTile(tile.section, tile.tileData.key)
        }
    }

    // A song of the made-for-you shelf and of the recently added list.
    component CompactTile: Item {
        id: compact
        required property var tileData
        property string section
        property bool playIcon: true
        implicitHeight: playIcon ? 74 : 68
        TileBackground {
            anchors.fill: parent
            current: compact.tileData.current
            currentTint: compact.playIcon ? 0.16 : 0.14
            borderTone: Qt.rgba(1, 1, 1, 0.06)
        }
        MusicArtwork {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            artworkUrl: compact.tileData.artworkUrl
            musicUrl: compact.tileData.musicUrl
            artworkBytes: compact.tileData.artworkBytes
            size: 56
        }
        Column {
            x: 74
            width: parent.width - 74 - (compact.playIcon ? 40 : 12)
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                width: parent.width
                text: compact.tileData.title
                elide: Text.ElideRight
                font.pixelSize: 14
                font.weight: Font.Bold
                color: compact.tileData.current ? home.accent : home.primaryText
            }
            Text { width: parent.width; text: compact.tileData.plainContext; elide: Text.ElideRight; font.pixelSize: 12; color: home.mutedText }
        }
        MaterialIcon {
            visible: compact.playIcon
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            name: "play_arrow"
            size: 22
            color: home.secondaryText
        }
        ZqPressArea {
            name: compact.tileData.title
            objectName: "homeTile_" + compact.section + "_" + compact.tileData.number
            anchors.fill: parent
            onClicked: home.view.playTile(compact.section, compact.tileData.key)
        }
    }

    // Columns of up to three tiles, scrolled sideways.
    component ThreeRowShelf: ListView {
        id: shelf
        property string shelfId
        property real columnWidth: 240
        property real tileHeight: 76
        orientation: ListView.Horizontal
        width: parent ? parent.width : 300
        height: 3 * tileHeight + 2 * 6
        spacing: 10
        leftMargin: 14
        rightMargin: 14
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        // Spelled out: an inline component does not wrap a bare delegate object.
        delegate: Component {
            Column {
                id: column
                required property var modelData
                width: shelf.columnWidth
                spacing: 6
                Repeater {
                    model: column.modelData
                    delegate: Component {
                        Loader {
                            id: slot
                            required property var modelData
                            width: shelf.columnWidth
                            sourceComponent: shelf.shelfId === "madefor" ? compactTile : dialTile
                            Component { id: dialTile; SpeedDialTile { tileData: slot.modelData; section: shelf.shelfId } }
                            Component { id: compactTile; CompactTile { width: shelf.columnWidth; tileData: slot.modelData; section: shelf.shelfId } }
                        }
                    }
                }
            }
        }
    }

    // Not `section`: inside the shelves (ListViews) that name is the view's own section property.
    delegate: Loader {
        id: homeSection
        required property string sectionId
        required property string title
        required property var payload
        objectName: "musicHome_" + sectionId
        width: home.width
        sourceComponent: ({hero: heroSection, creating: creatingSection, pickup: shelfSection, speeddial: shelfSection,
                           trending: shelfSection, madefor: shelfSection, added: addedSection, series: seriesSection,
                           spinner: spinnerSection, discovery: discoverySection})[sectionId]

        Component {
            id: heroSection
            LibraryHeroSection {
                width: home.width
                view: home.view
                heading: homeSection.title
                payload: homeSection.payload
                accent: home.accent
                primaryText: home.primaryText
                secondaryText: home.secondaryText
            }
        }
        Component {
            id: shelfSection
            SectionShell {
                readonly property var look: ({pickup: ["history", "#29B6F6"], speeddial: ["speed", ""], trending: ["trending_up", "#AB47BC"],
                                              madefor: ["auto_fix_high", ""]})[homeSection.sectionId]
                readonly property color tone: look[1] === "" ? home.accent : look[1]
                darkColors: homeSection.sectionId === "speeddial" ? null
                          : homeSection.sectionId === "madefor" ? [home.alpha(home.accent, 0.14), "#1A1A1A"] : [home.alpha(tone, 0.16), "#1A1A1A"]
                innerSide: 0
                Column {
                    width: parent.width
                    spacing: 12
                    SectionHeader {
                        x: 14
                        width: parent.width - 28
                        icon: look[0]
                        title: homeSection.title
                        colour: tone
                        playAll: true
                        onPlayAllTapped: home.view.playSection(homeSection.sectionId)
                    }
                    ThreeRowShelf {
                        objectName: "homeShelf_" + homeSection.sectionId
                        shelfId: homeSection.sectionId
                        model: homeSection.payload.columns
                        columnWidth: homeSection.sectionId === "madefor" ? 220 : 240
                        tileHeight: homeSection.sectionId === "madefor" ? 74 : 76
                        height: homeSection.sectionId === "madefor" ? 240 : 3 * 76 + 2 * 6
                    }
                }
            }
        }
        Component {
            id: addedSection
            SectionShell {
                Column {
                    width: parent.width
                    spacing: 12
                    SectionHeader {
                        icon: "schedule"
                        title: homeSection.title
                        colour: "#4CAF50"
                        playAll: true
                        onPlayAllTapped: home.view.playSection("added")
                    }
                    Column {
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: homeSection.payload.tiles
                            delegate: CompactTile {
                                required property var modelData
                                width: parent.width
                                tileData: modelData
                                section: "added"
                                playIcon: false
                            }
                        }
                    }
                    Rectangle {
                        objectName: "recentlyAddedMore"
                        visible: homeSection.payload.showLoadMore
                        width: parent.width
                        height: 40
                        radius: 12
                        color: home.alpha(home.accent, 0.1)
                        Text { anchors.centerIn: parent; text: "Load more"; font.pixelSize: 14; font.weight: Font.DemiBold; color: home.accent }
                        ZqPressArea { name: "Load more"; anchors.fill: parent; onClicked: home.view.loadMoreRecentlyAdded() }
                    }
                }
            }
        }
        Component {
            id: creatingSection
            SectionShell {
                readonly property color grey: home.light ? "#6E757E" : "#C7CBD1"
                darkColors: ["#26272B", "#1B1C1F"]
                lightColors: ["#F4F5F7", "#EDEFF2"]
                Column {
                    width: parent.width
                    spacing: 12
                    SectionHeader { icon: "auto_awesome"; title: homeSection.title; colour: grey }
                    ListView {
                        objectName: "creatingNowRow"
                        width: parent.width
                        height: 72
                        orientation: ListView.Horizontal
                        spacing: 10
                        clip: true
                        model: homeSection.payload.cards
                        delegate: Item {
                            id: mini
                            required property var modelData
                            objectName: "creatingCard_" + modelData.title
                            width: modelData.unfinished ? 232 : 180
                            height: 72
                            TileBackground { anchors.fill: parent; radius: 14; borderTone: Qt.rgba(1, 1, 1, 0.06) }
                            Rectangle {
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                width: 40
                                height: 40
                                radius: 10
                                color: home.alpha(grey, 0.12)
                                MaterialIcon { visible: mini.modelData.unfinished; anchors.centerIn: parent; name: "error_outline"; size: 22; color: Qt.rgba(0.96, 0.26, 0.21, 0.7) }
                                ZqSpinner { visible: !mini.modelData.unfinished; anchors.centerIn: parent; width: 16; height: 16; color: grey }
                            }
                            Column {
                                x: 58
                                width: parent.width - 58 - (mini.modelData.unfinished ? 64 : 10)
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Text { width: parent.width; text: mini.modelData.title; elide: Text.ElideRight; font.pixelSize: 13; font.weight: Font.Bold; color: home.primaryText }
                                Text {
                                    objectName: "creatingStatus"
                                    width: parent.width
                                    text: mini.modelData.status
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: mini.modelData.unfinished ? Qt.rgba(0.96, 0.26, 0.21, 0.6) : home.mutedText
                                }
                                Text {
                                    visible: mini.modelData.eta !== ""
                                    width: parent.width
                                    text: mini.modelData.eta
                                    elide: Text.ElideRight
                                    font.pixelSize: 11
                                    color: home.alpha(home.mutedText, 0.75)
                                }
                            }
                            Row {
                                visible: mini.modelData.unfinished
                                anchors.right: parent.right
                                anchors.rightMargin: 4
                                anchors.verticalCenter: parent.verticalCenter
                                CardIconButton { icon: "refresh"; tip: "Retry"; size: 18; ink: home.primaryText; onTapped: home.view.retry(mini.modelData.key) }
                                CardIconButton { icon: "close"; tip: "Clear"; size: 18; ink: Qt.rgba(0.96, 0.26, 0.21, 0.7); onTapped: home.view.clear(mini.modelData.key) }
                            }
                        }
                    }
                }
            }
        }
        Component {
            id: discoverySection
            SectionShell {
                darkColors: [home.alpha(home.accent, 0.18), home.alpha(AppThemeService.cardColor, 0.2)]
                lightColors: [Qt.tint(AppThemeService.cardColor, home.alpha(home.accent, 0.1)), AppThemeService.cardColor]
                Item {
                    objectName: "emptyLibraryCard"
                    width: parent.width
                    height: Math.max(48, texts.implicitHeight)
                    Rectangle {
                        width: 48
                        height: 48
                        radius: 16
                        color: home.alpha(home.accent, 0.14)
                        border.width: 1
                        border.color: home.alpha(home.accent, 0.22)
                        MaterialIcon { anchors.centerIn: parent; name: "equalizer"; size: 24; color: home.accent }
                    }
                    Column {
                        id: texts
                        x: 60
                        width: parent.width - 60 - (discoverySpinner.visible ? 28 : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text { text: homeSection.title; font.pixelSize: 16; font.weight: Font.Bold; color: home.primaryText }
                        Text {
                            objectName: "emptyLibraryText"
                            width: parent.width
                            text: homeSection.payload.text
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: home.secondaryText
                        }
                    }
                    ZqSpinner {
                        id: discoverySpinner
                        visible: homeSection.payload.loading
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        color: home.accent
                    }
                }
            }
        }
        Component {
            id: seriesSection
            Item {
                width: home.width
                height: seriesLoader.item ? seriesLoader.item.height + 14 : 0
                Loader { id: seriesLoader; width: parent.width; sourceComponent: home.seriesRow }
            }
        }
        Component {
            id: spinnerSection
            Item {
                width: home.width
                height: 40
                ZqSpinner { anchors.centerIn: parent; width: 18; height: 18; color: home.primaryText }
            }
        }
    }
}
