import QtQuick
import QtQuick.Controls
import Quarnhold

// One song of the phone library's list: ready, being made, or unfinished, as the view state
// decided; a tap plays it, the menu opens the song's actions.
Item {
    id: card
    required property string cardId
    required property string title
    required property string subtitle
    required property string cardState
    required property bool current
    required property bool playing
    required property bool menuEnabled
    required property string artworkUrl
    required property string musicUrl
    required property var artworkBytes
    required property var view
    required property color accent

    readonly property bool light: AppThemeService.isLightMode
    readonly property bool unfinished: cardState === "unfinished"
    readonly property bool generating: cardState === "generating"
    readonly property color red: "#F44336"

    objectName: "libraryCard_" + title
    width: ListView.view ? ListView.view.width : 360
    implicitHeight: 70 + 16 + 8

    Rectangle {
        id: surface
        x: 16
        y: 4
        width: card.width - 32
        height: card.height - 8
        radius: 14
        // Its own layer, so one card's highlight does not repaint its neighbours (the software
        // renderer has no shader effects: there the card goes without its shadow).
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: ShadowEffect {
            blur: AppThemeService.glassShadow.blurRadius
            horizontalOffset: AppThemeService.glassShadow.offset.x
            verticalOffset: AppThemeService.glassShadow.offset.y
            spread: AppThemeService.glassShadow.spreadRadius
            color: AppThemeService.glassShadow.color
        }
        color: card.light ? (card.current ? Qt.tint(AppThemeService.cardColor, Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.12))
                                          : AppThemeService.cardColor)
                          : "transparent"
        gradient: card.light ? null : darkGradient
        border.width: 1
        border.color: card.current ? Qt.rgba(card.accent.r, card.accent.g, card.accent.b, card.light ? 0.45 : 0.32)
                                   : AppThemeService.cardBorderColor
        Behavior on color { ColorAnimation { duration: 200 } }
        Gradient {
            id: darkGradient
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: card.current ? Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.18) : "#262626" }
            GradientStop { position: 1; color: "#1C1C1C" }
        }

        ZqPressArea {
            name: card.title
            objectName: "libraryCardTap"
            anchors.fill: parent
            enabled: !card.unfinished && !card.generating
            onClicked: card.view.cardTapped(card.cardId)
        }

        Row {
            x: 8
            y: 8
            width: parent.width - 16
            height: parent.height - 16
            spacing: 12

            Item {
                width: 70
                height: 70
                Rectangle {
                    anchors.fill: parent
                    visible: card.generating
                    radius: 10
                    color: AppThemeService.cardColor
                    ZqSpinner { anchors.centerIn: parent; width: 20; height: 20; stroke: 1.5; color: "grey" }
                }
                Rectangle {
                    anchors.fill: parent
                    visible: card.unfinished
                    radius: 10
                    color: Qt.rgba(0.96, 0.26, 0.21, 0.15)
                    border.width: 1
                    border.color: Qt.rgba(0.96, 0.26, 0.21, 0.3)
                    MaterialIcon { anchors.centerIn: parent; name: "error_outline"; size: 28; color: Qt.rgba(0.96, 0.26, 0.21, 0.6) }
                }
                MusicArtwork {
                    visible: !card.generating && !card.unfinished
                    artworkUrl: card.artworkUrl
                    musicUrl: card.musicUrl
                    artworkBytes: card.artworkBytes
                    size: 70
                    ZqPressArea {
                        name: "Open the creator"
                        objectName: "libraryCardCreator"
                        anchors.fill: parent
                        onClicked: card.view.openCreator(card.cardId)
                    }
                }
            }

            Column {
                width: parent.width - 70 - 12 - actions.width - 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    objectName: "libraryCardTitle"
                    width: parent.width
                    text: card.title
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: card.unfinished ? Qt.rgba(0.96, 0.26, 0.21, 0.7) : card.generating ? "grey"
                          : card.current ? card.accent : AppThemeService.textPrimary
                }
                Text {
                    objectName: "libraryCardSubtitle"
                    width: parent.width
                    text: card.subtitle
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: card.unfinished ? Qt.rgba(0.96, 0.26, 0.21, 0.5) : AppThemeService.textSecondary
                }
            }

            Row {
                id: actions
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                CardIconButton {
                    visible: card.unfinished
                    objectName: "libraryCardRetry"
                    icon: "refresh"
                    tip: "Retry"
                    ink: AppThemeService.textPrimary
                    onTapped: card.view.retry(card.cardId)
                }
                CardIconButton {
                    visible: card.unfinished
                    objectName: "libraryCardClear"
                    icon: "close"
                    tip: "Clear"
                    ink: Qt.rgba(0.96, 0.26, 0.21, 0.6)
                    onTapped: card.view.clear(card.cardId)
                }
                CardIconButton {
                    visible: !card.unfinished
                    objectName: "libraryCardPlay"
                    icon: card.current && card.playing ? "pause_circle_filled" : "play_circle_filled"
                    label: "Play"
                    checkable: true
                    checked: card.current && card.playing
                    size: 32
                    enabled: !card.generating
                    ink: card.generating ? "grey" : card.accent
                    onTapped: card.view.cardPlayPressed(card.cardId)
                }
                CardIconButton {
                    id: moreButton
                    objectName: "libraryCardMore"
                    icon: "more_vert"
                    enabled: card.menuEnabled
                    ink: card.menuEnabled ? AppThemeService.iconColor : "grey"
                    onTapped: {
                        menu.entries = card.view.cardMenu(card.cardId)
                        menu.open()
                    }
                    ZqMenu {
                        id: menu
                        name: "Song menu"
                        property var entries: []
                        y: moreButton.height + 8
                        x: moreButton.width - width
                        width: 220
                        padding: 6
                        background: Rectangle {
                            radius: 16
                            color: AppThemeService.sheetBackground
                            border.width: 1
                            border.color: AppThemeService.dividerColor
                            // Raised over the list.
                            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                            layer.effect: ShadowEffect { blur: 12; verticalOffset: 6; color: Qt.rgba(0, 0, 0, 0.22) }
                        }
                        Repeater {
                            model: menu.entries
                            // The card's own look of an entry: its glyph on a tinted tile.
                            delegate: ZqHoverable {
                                id: entry
                                required property var modelData
                                objectName: "libraryCardMenu_" + modelData.value
                                accessibleName: modelData.label
                                accessibleRole: Accessible.MenuItem
                                width: parent ? parent.width : 208
                                height: 48
                                radius: 10
                                action: () => {
                                    menu.close()
                                    card.view.cardChoose(card.cardId, entry.modelData.value)
                                }
                                Row {
                                    x: 8
                                    height: parent.height
                                    spacing: 10
                                    Rectangle {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 32
                                        height: 32
                                        radius: 8
                                        color: entry.modelData.danger ? Qt.rgba(0.96, 0.26, 0.21, 0.12)
                                                                      : Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.12)
                                        MaterialIcon {
                                            anchors.centerIn: parent
                                            name: entry.modelData.icon
                                            size: 18
                                            color: entry.modelData.danger ? card.red : card.accent
                                        }
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: entry.modelData.label
                                        font.pixelSize: 14
                                        color: entry.modelData.danger ? card.red : AppThemeService.textPrimary
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
