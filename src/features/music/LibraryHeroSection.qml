import QtQuick
import Quarnhold

// The home's first card: the person's top song, coloured from its cover once the palette is
// known (a plain placeholder until then), with the hits, plays and top mood, Play and Shuffle.
Item {
    id: hero
    objectName: "libraryHero"
    required property var view
    required property string heading
    required property var payload
    required property color accent
    required property color primaryText
    required property color secondaryText

    readonly property bool light: AppThemeService.isLightMode
    readonly property var track: payload.track
    readonly property color moodColour: payload.moodColor
    readonly property color first: palette.dominantColor.valid ? palette.dominantColor : moodColour
    readonly property color second: palette.accentColor.valid ? palette.accentColor : Qt.rgba(moodColour.r, moodColour.g, moodColour.b, 0.7)

    function blend(c) { return light ? Qt.tint(c, Qt.rgba(1, 1, 1, 0.55)) : c }
    // Dark ink on a light button colour, white on a dark one.
    function inkOn(c) { return (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) > 0.6 ? "black" : "white" }

    width: parent ? parent.width : 360
    height: (palette.ready ? Math.max(body.implicitHeight + 32, 162) : 180) + 14

    MusicHeroPalette {
        id: palette
        artworkUrl: hero.track.artworkUrl
        musicUrl: hero.track.musicUrl
        artworkBytes: hero.track.artworkBytes
    }

    component StatChip: Rectangle {
        id: chip
        property string label
        property bool tappable: false
        signal tapped()
        height: 24
        width: chipText.implicitWidth + 18
        radius: 20
        color: hero.light ? Qt.rgba(1, 1, 1, 0.72) : Qt.rgba(0, 0, 0, 0.2)
        border.width: 1
        border.color: hero.light ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.08)
        Text { id: chipText; anchors.centerIn: parent; text: chip.label; font.pixelSize: 11; font.weight: Font.Bold; color: hero.secondaryText }
        ZqPressArea { name: chip.label; anchors.fill: parent; enabled: chip.tappable; onClicked: chip.tapped() }
    }

    component HeroButton: Rectangle {
        id: button
        property string label
        property string icon
        property bool primary: false
        property color colour: hero.first
        signal tapped()
        height: 36
        radius: 14
        color: primary ? colour : (hero.light ? AppThemeService.cardColor : "transparent")
        border.width: 1
        border.color: Qt.rgba(colour.r, colour.g, colour.b, primary ? 0.3 : 0.4)
        readonly property color ink: primary ? hero.inkOn(colour) : hero.primaryText
        Row {
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon { name: button.icon; size: 18; color: button.ink; anchors.verticalCenter: parent.verticalCenter }
            Text { text: button.label; font.pixelSize: 14; font.weight: Font.Black; color: button.ink; anchors.verticalCenter: parent.verticalCenter }
        }
        ZqPressArea { name: button.label; anchors.fill: parent; onClicked: button.tapped() }
    }

    Rectangle {
        id: card
        x: 12
        width: parent.width - 24
        height: parent.height - 14
        radius: 20
        color: AppThemeService.cardColor
        border.width: 1
        border.color: AppThemeService.cardBorderColor
        gradient: palette.ready ? ready : null
        Gradient {
            id: ready
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: hero.blend(hero.first) }
            GradientStop { position: 0.55; color: hero.blend(Qt.rgba(hero.second.r, hero.second.g, hero.second.b, 0.6)) }
            GradientStop { position: 1; color: AppThemeService.cardColor }
        }

        Column {
            id: body
            visible: palette.ready
            x: 16
            y: 16
            width: parent.width - 32 - 130 - 12
            spacing: 6
            Rectangle {
                width: badge.implicitWidth + 16
                height: 22
                radius: 11
                color: hero.light ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(0, 0, 0, 0.25)
                Text { id: badge; anchors.centerIn: parent; text: hero.payload.badge; font.pixelSize: 11; font.weight: Font.DemiBold; color: hero.primaryText }
            }
            Text {
                width: parent.width
                text: hero.heading
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 20
                font.weight: Font.Black
                color: hero.primaryText
            }
            Text { objectName: "heroTitle"; width: parent.width; text: hero.track.title; elide: Text.ElideRight; font.pixelSize: 15; font.weight: Font.Bold; color: hero.primaryText }
            Text { width: parent.width; text: hero.track.context; elide: Text.ElideRight; font.pixelSize: 12; color: hero.secondaryText }
            Flow {
                width: parent.width
                spacing: 6
                StatChip { label: hero.payload.hits }
                StatChip { label: hero.payload.plays }
                StatChip {
                    objectName: "heroMoodChip"
                    visible: hero.payload.mood !== ""
                    label: hero.payload.mood
                    tappable: true
                    onTapped: hero.view.searchMood(hero.payload.mood)
                }
            }
            Row {
                width: parent.width
                spacing: 8
                HeroButton {
                    objectName: "heroPlay"
                    width: (parent.width - 8) / 2
                    label: "Play"
                    icon: "play_arrow"
                    primary: true
                    onTapped: hero.view.playSection("hero")
                }
                HeroButton {
                    objectName: "heroShuffle"
                    width: (parent.width - 8) / 2
                    label: "Shuffle"
                    icon: "shuffle"
                    onTapped: hero.view.heroShuffle()
                }
            }
        }
        MusicArtwork {
            visible: palette.ready
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            artworkUrl: hero.track.artworkUrl
            musicUrl: hero.track.musicUrl
            artworkBytes: hero.track.artworkBytes
            size: 130
            radius: 16
        }
    }
}
