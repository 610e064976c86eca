import QtQuick
import QtQuick.Layouts
import Quarnhold

// The song form: title, description, style, mood, voice and instrumental, then "Create Music".
// Embedded in the desktop overlay it has no bar of its own.
Item {
    id: screen
    objectName: "musicStudioScreen"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Music Studio"
    // The section it belongs to, by name: the page host turns it into the breadcrumb's parent.
    readonly property string breadcrumbParent: "music"
    property bool embedded: false
    property var arguments: ({})
    signal generationStarted()
    // As a page of its own, Escape leaves it as its Back does (the overlay closes itself).
    Keys.onEscapePressed: event => {
        event.accepted = !screen.embedded
        if (!screen.embedded) form.back()
    }

    MusicStudioFormState {
        id: form
        onStarted: {
            screen.generationStarted()
            // As a page of its own, a start opens the library with every song.
            if (!screen.embedded) Qt.callLater(() => form.openLibrary(true))
        }
    }

    Rectangle {
        id: bar
        objectName: "musicStudioBar"
        visible: !screen.embedded
        width: parent.width
        height: visible ? 52 : 0
        color: ZqDtColors.panelBg
        ZqIconButton {
            objectName: "musicStudioBack"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back_rounded"
            tooltip: "Back"
            action: () => form.back()
        }
        ZqIconButton {
            objectName: "musicStudioLibrary"
            x: 44
            anchors.verticalCenter: parent.verticalCenter
            icon: "library_music_rounded"
            tooltip: "Music Library"
            action: () => form.openLibrary(false)
        }
        Text {
            anchors.centerIn: parent
            Accessible.role: Accessible.Heading
            Accessible.name: text
            text: "Music Studio"
            font: ZqDtText.title.font
            color: ZqDtText.title.color
        }
        // The current avatar once it is known: its picture, else a person sign.
        Item {
            objectName: "musicStudioAvatar"
            visible: !form.avatarLoading
            width: 36; height: 36
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            Rectangle {
                anchors.fill: parent; radius: 18
                color: Qt.alpha("#9C27B0", 0.15)
                border.width: 2; border.color: Qt.alpha("#9C27B0", 0.5)
                clip: true
                Image {
                    id: studioAvatarPicture
                    anchors { fill: parent; margins: 2 }
                    visible: form.avatarImageUrl !== "" && status === Image.Ready
                    source: form.avatarImageUrl
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                ZqGlyph { anchors.centerIn: parent; visible: !studioAvatarPicture.visible; name: "person_rounded"; size: 20; color: "#9C27B0" }
            }
            ZqPressArea {
                name: "Choose the avatar"
                anchors.fill: parent
                onClicked: Navigation.push("/avatars").then(function(result) { if (result === true) form.reloadAvatar() })
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }
    }
    Component.onCompleted: form.start(screen.arguments)

    component FieldLabel: Text {
        font: ZqDtText.label.font
        color: ZqDtText.label.color
    }

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: bar.height
        visible: !screen.embedded
        color: ZqDtColors.contentBg
    }

    // The form stays whatever the library's player does: on this desktop a raised player is the
    // now-playing layer over the whole window, and the phone's raised overlay draws nothing, so
    // giving way to it left the page blank once a song had played.
    Flickable {
        objectName: "musicStudioForm"
        anchors.fill: parent
        anchors.topMargin: bar.height
        contentHeight: card.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: card
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 10

            Text {
                text: "Create Music from Story"
                font: ZqDtText.title.font
                color: ZqDtText.title.color
            }
            FieldLabel { text: "Song Title" }
            ZqTextField {
                id: titleField
                objectName: "musicStudioTitle"
                // Opened to write a song: the keyboard starts in its title.
                Component.onCompleted: Qt.callLater(titleField.forceInputFocus)
                Layout.fillWidth: true
                icon: "title_rounded"
                label: "Song Title"
                hint: "Enter song title"
                text: form.title
                onEdited: (text) => { form.title = text }
            }
            FieldLabel { text: "Describe your song" }
            AppTextArea {
                objectName: "musicStudioDescription"
                label: "Describe your song"
                Layout.fillWidth: true
                Layout.preferredHeight: 84
                wrapMode: TextEdit.Wrap
                placeholderText: "e.g., Create a motivational song about my personal growth and achievements..."
                text: form.description
                onTextChanged: form.description = text
            }
            FieldLabel { text: "Music Style" }
            AppComboBox {
                objectName: "musicStudioStyle"
                label: "Music Style"
                Layout.fillWidth: true
                model: form.genreOptions
                currentIndex: form.genreOptions.indexOf(form.genre)
                onActivated: (i) => { form.genre = form.genreOptions[i] }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    FieldLabel { text: "Mood" }
                    AppComboBox {
                        objectName: "musicStudioMood"
                        label: "Mood"
                        Layout.fillWidth: true
                        model: form.moodOptions
                        currentIndex: form.moodOptions.indexOf(form.mood)
                        onActivated: (i) => { form.mood = form.moodOptions[i] }
                    }
                }
                // Songs are played here, never sung: no voice to choose.
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { text: "Without lyrics"; font: ZqDtText.bodyStrong.font; color: ZqDtText.bodyStrong.color }
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: "Songs made here are played, not sung; their lyrics show beside the music."
                        font: ZqDtText.caption.font
                        color: ZqDtText.caption.color
                    }
                }
                ZqSwitch {
                    accessibleName: "Without lyrics"
                    objectName: "musicStudioInstrumental"
                    checked: form.instrumental
                    onToggled: (on) => { form.instrumental = on }
                }
            }
            ZqButton {
                objectName: "musicStudioCreate"
                Layout.fillWidth: true
                Layout.topMargin: 8
                label: "Create Music"
                icon: "music_note_rounded"
                busy: form.submitting
                action: () => form.submit()
            }
        }
    }
}
