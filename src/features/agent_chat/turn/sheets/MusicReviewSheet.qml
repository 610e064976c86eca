import QtQuick
import Quarnhold

// The review of a finished song: its takes side by side to play and pick, the style, the
// lyrics and the instrumental switch, and what to do with it. Every rule is the controller's.
SheetScaffold {
    id: view
    objectName: "musicReviewSheet"
    required property MusicReviewSheetController sheet
    initialSize: 0.9
    availableHeight: (Window.height > 0 ? Window.height : 900) - 16
    width: parent ? parent.width : 640

    Column {
        x: 20
        width: view.width - 40
        spacing: 12

        SheetHeader {
            icon: "library_music"
            title: "Review Music"
            subtitle: view.sheet.title
            closeAction: () => view.sheet.closeSheet()
            trailing: ApprovalTimestamp {
                time: view.sheet.createdAt
                textSize: 10
            }
        }
        Text {
            objectName: "musicReviewTitle"
            width: parent.width
            text: view.sheet.title
            wrapMode: Text.WordWrap
            font.family: "Poppins"
            font.pixelSize: 20
            font.weight: Font.Bold
            color: SheetKit.text
        }
        Text {
            visible: view.sheet.hook !== ""
            width: parent.width
            text: view.sheet.hook
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: "Poppins"
            font.pixelSize: 13
            color: SheetKit.muted
        }
        SheetSection { icon: "graphic_eq"; title: view.sheet.takesTitle; explanation: view.sheet.takesExplanation }
        ListView {
            objectName: "musicReviewTakes"
            visible: view.sheet.takes.length > 0
            width: parent.width
            height: contentItem.childrenRect.height
            orientation: ListView.Horizontal
            spacing: 10
            clip: true
            model: view.sheet.takes
            delegate: Rectangle {
                id: take
                required property int index
                required property string modelData
                readonly property bool chosen: view.sheet.selected === index
                objectName: "music_take_" + index
                width: 300
                height: takeColumn.implicitHeight + 20
                radius: 16
                color: chosen ? SheetKit.alpha(SheetKit.accent, 0.07) : SheetKit.alpha(SheetKit.card, 0.40)
                border.width: chosen ? 1.6 : 1
                border.color: chosen ? SheetKit.accent : SheetKit.divider
                Behavior on color { ColorAnimation { duration: 160 } }
                Behavior on border.color { ColorAnimation { duration: 160 } }
                Column {
                    id: takeColumn
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 8
                    Item {
                        width: parent.width
                        height: 18
                        Text {
                            text: "Take " + (take.index + 1)
                            font.family: "Poppins"
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            color: take.chosen ? SheetKit.accent : SheetKit.muted
                        }
                        MaterialIcon {
                            anchors.right: parent.right
                            visible: take.chosen
                            name: "check_circle"
                            size: 16
                            color: SheetKit.accent
                        }
                    }
                    AgentMusicCard {
                        width: parent.width
                        compact: true
                        attachment: ({ url: take.modelData, type: "audio", title: view.sheet.title,
                                       cover_url: view.sheet.coverUrl })
                    }
                }
                ZqPressArea { anchors.fill: parent; name: "Take " + (take.index + 1); checkable: true; checked: view.sheet.selected === take.index; onClicked: view.sheet.selected = take.index }
            }
        }
        SheetSection { icon: "tune"; title: "Style — genre, mood, tempo" }
        SheetField {
            objectName: "music_style"
            minLines: 1
            maxLines: 3
            Component.onCompleted: text = view.sheet.style
            onTextChanged: view.sheet.style = text
        }
        Item {
            width: parent.width
            height: 36
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Instrumental — no vocals"
                font.family: "Poppins"
                font.pixelSize: 13
                font.weight: Font.Medium
                color: SheetKit.text
            }
            ZqSwitch {
                accessibleName: "Instrumental — no vocals"
                objectName: "music_instrumental"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: view.sheet.instrumental
                onToggled: on => view.sheet.instrumental = on
            }
        }
        Column {
            width: parent.width
            spacing: 12
            visible: !view.sheet.instrumental
            SheetSection {
                icon: "lyrics"
                title: "Lyrics — the track sings exactly these"
                explanation: "Edit any line, then Remake — the new track sings your edited words verbatim."
            }
            SheetField {
                objectName: "music_lyrics"
                minLines: 6
                maxLines: 28
                italic: true
                Component.onCompleted: text = view.sheet.lyrics
                onTextChanged: view.sheet.lyrics = text
            }
        }
        Item { width: 1; height: 8 }
    }

    actionBar: SheetActionBar {
        Row {
            width: parent.width
            spacing: 10
            SheetGradientButton {
                objectName: "music_publish"
                width: (parent.width - 10) / 2
                icon: "send"
                label: view.sheet.publishLabel
                busy: view.sheet.busy
                pressAction: view.sheet.takes.length > 0 ? () => view.sheet.publishSelected() : null
            }
            SheetSolidButton {
                objectName: "music_remake"
                width: (parent.width - 10) / 2
                icon: "refresh"
                label: "Remake"
                pressAction: view.sheet.busy ? null : () => view.sheet.remake()
            }
        }
        Row {
            width: parent.width
            spacing: 10
            SheetOutlineButton {
                objectName: "music_cover"
                width: (parent.width - 10) / 2
                label: "New cover"
                icon: "palette"
                tint: "#60A5FA"
                pressAction: view.sheet.busy ? null : () => view.sheet.newCover()
            }
            SheetOutlineButton {
                objectName: "music_discuss"
                width: (parent.width - 10) / 2
                label: "Talk about this"
                icon: "chat_bubble_outline"
                tint: SheetKit.accent
                pressAction: view.sheet.busy ? null : () => view.sheet.discuss()
            }
        }
    }
}
