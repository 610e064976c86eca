import QtQuick
import QtQuick.Layouts
import Quarnhold

// "Video Studio": turns the person's recent journal entries into a short video script. The
// form's choices go to the server; what comes back opens in the studio.
Item {
    id: screen
    objectName: "createVideoFromJournalScreen"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Video Studio"
    property var arguments: ({})

    CreateVideoFromJournalController {
        id: form
        objectName: "createVideoFromJournalController"
    }
    Component.onCompleted: { form.applyArguments(screen.arguments); form.loadAvatar() }

    ThemedBackground {}
    // A tap on free space lets go of the keyboard: not a control.
    MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: screen.forceActiveFocus() }

    component FieldLabel: Text {
        font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold
        color: AppThemeService.textPrimary
    }

    // Top bar.
    Item {
        id: topBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 60
        Row {
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            spacing: 8
            ZqIconButton {
                accessibleName: "Back"
                objectName: "videoStudioBack"
                anchors.verticalCenter: parent.verticalCenter
                icon: "arrow_back_rounded"
                action: function() { Navigation.back() }
            }
            GlassIconButton {
                objectName: "sceneHistoryButton"
                icon: "history_rounded"; tooltip: "Scene History"
                action: function() { history.show(form.avatarId, form.avatarName) }
            }
        }
        Text {
            anchors.centerIn: parent
            text: "Video Studio"
            font.family: "Poppins"; font.pixelSize: 17; font.weight: Font.DemiBold
            color: AppThemeService.textPrimary
        }
        Row {
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 10
            GlassIconButton {
                objectName: "newSceneListButton"
                icon: "add_rounded"; tooltip: "New Scene List"; primary: true
                action: function() { form.startBlankProject() }
            }
            Item {
                objectName: "videoStudioAvatar"
                width: 36; height: 36
                ZqSpinner { anchors.centerIn: parent; width: 18; height: 18; color: "#8B7CF6"; visible: form.isLoadingAvatar }
                Rectangle {
                    visible: !form.isLoadingAvatar
                    anchors.fill: parent; radius: 18
                    color: Qt.alpha("#8B7CF6", 0.15)
                    border.width: 2; border.color: "#8B7CF6"
                    clip: true
                    Image {
                        id: avatarPicture
                        anchors { fill: parent; margins: 2 }
                        visible: form.avatarImageUrl !== "" && status === Image.Ready
                        source: form.avatarImageUrl
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    ZqGlyph { anchors.centerIn: parent; visible: !avatarPicture.visible; name: "person_rounded"; size: 20; color: "#8B7CF6" }
                }
                ZqPressArea {
                    name: "Choose the avatar"
                    anchors.fill: parent
                    onClicked: Navigation.push("/avatars").then(function(result) { if (result === true) form.loadAvatar() })
                }
            }
        }
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: column
            x: Math.max(20, (scroller.width - width) / 2); y: 12
            width: Math.min(scroller.width - 40, 640)
            spacing: 18

            Rectangle {
                objectName: "videoScriptForm"
                width: parent.width
                height: formColumn.implicitHeight + 40
                radius: 20
                color: AppThemeService.cardColor
                border.width: 1; border.color: AppThemeService.dividerColor

                Column {
                    id: formColumn
                    x: 20; y: 20
                    width: parent.width - 40
                    spacing: 12

                    Text {
                        text: "Create Video Script"
                        font.family: "Poppins"; font.pixelSize: 18; font.weight: Font.Bold
                        color: AppThemeService.textPrimary
                    }

                    FieldLabel { text: "Custom Context" }
                    Text {
                        width: parent.width
                        text: "Describe the video you want to create from your story entries:"
                        wrapMode: Text.WordWrap
                        font.family: "Poppins"; font.pixelSize: 12
                        color: AppThemeService.textSecondary
                    }
                    GlassTextField {
                        id: contextField
                        objectName: "videoContextField"
                        width: parent.width
                        minLines: 4; maxLines: 5
                        hint: "e.g., Create a short-form story narration about my growth journey for Reels..."
                        text: form.contextText
                        onTextChanged: form.contextText = text
                    }

                    FieldLabel { text: "Story Style" }
                    AppComboBox {
                        objectName: "videoStylePicker"
                        label: "Story Style"
                        width: parent.width
                        model: form.styles
                        textRole: "label"
                        valueRole: "value"
                        currentIndex: indexOfValue(form.selectedStyle)
                        onActivated: form.selectedStyle = currentValue
                    }

                    FieldLabel { objectName: "videoMoodLabel"; text: form.moodLabel }
                    AppComboBox {
                        id: moodPicker
                        objectName: "videoMoodPicker"
                        label: form.moodLabel
                        width: parent.width
                        model: form.moodOptions
                        textRole: "label"
                        valueRole: "value"
                        currentIndex: form.selectedMood === "" ? -1 : indexOfValue(form.selectedMood)
                        placeholder: form.moodPlaceholder
                        onActivated: form.selectedMood = currentValue
                    }

                    FieldLabel { text: "Aspect Ratio" }
                    ListView {
                        objectName: "videoAspectRatios"
                        width: parent.width
                        height: 112
                        orientation: ListView.Horizontal
                        spacing: 10
                        clip: true
                        model: form.aspectRatios
                        delegate: Rectangle {
                            id: ratioCard
                            required property var modelData
                            readonly property bool selected: modelData.value === form.selectedAspectRatio
                            objectName: "aspectRatio_" + modelData.value
                            width: 112; height: 112; radius: 14
                            color: selected ? Qt.alpha("#8B7CF6", 0.15) : AppThemeService.cardColorElevated
                            border.width: selected ? 1.5 : 1
                            border.color: selected ? "#8B7CF6" : AppThemeService.dividerColor
                            Column {
                                anchors.centerIn: parent
                                width: parent.width - 16
                                spacing: 6
                                Item {
                                    width: parent.width; height: 38
                                    Rectangle {
                                        anchors.centerIn: parent
                                        width: ratioCard.modelData.frameWidth; height: ratioCard.modelData.frameHeight
                                        radius: 3; color: "transparent"
                                        border.width: 1.5
                                        border.color: ratioCard.selected ? "#8B7CF6" : AppThemeService.textSecondary
                                    }
                                }
                                Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: ratioCard.modelData.value
                                    font.family: "Poppins"; font.pixelSize: 13
                                    font.weight: ratioCard.selected ? Font.Bold : Font.Normal
                                    color: ratioCard.selected ? "#8B7CF6" : AppThemeService.textPrimary
                                }
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: ratioCard.modelData.description
                                    wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight
                                    font.family: "Poppins"; font.pixelSize: 10
                                    color: AppThemeService.textSecondary
                                }
                            }
                            ZqPressArea { name: ratioCard.modelData.value; checkable: true; checked: ratioCard.selected; anchors.fill: parent; onClicked: form.selectedAspectRatio = ratioCard.modelData.value }
                        }
                    }

                    FieldLabel { text: "Duration" }
                    AppComboBox {
                        objectName: "videoDurationPicker"
                        label: "Duration"
                        width: parent.width
                        model: form.durations
                        textRole: "label"
                        valueRole: "value"
                        currentIndex: indexOfValue(form.durationSeconds)
                        onActivated: form.durationSeconds = currentValue
                    }
                }
            }

            Rectangle {
                objectName: "createVideoButton"
                width: parent.width; height: 52; radius: 16
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#8B7CF6" }
                    GradientStop { position: 1; color: "#9D8DF7" }
                }
                opacity: tap.pressed ? 0.85 : 1
                Text {
                    visible: !form.isSubmitting
                    anchors.centerIn: parent
                    text: "Create Video"
                    font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.DemiBold
                    color: "white"
                }
                ZqSpinner { visible: form.isSubmitting; anchors.centerIn: parent; width: 20; height: 20; color: "white" }
                ZqPressArea {
                    name: "Create Video"
                    id: tap
                    anchors.fill: parent
                    enabled: !form.isSubmitting
                    onClicked: form.submit()
                }
            }
        }
    }

    SceneListHistorySheet {
        id: history
        onSelected: (id) => form.openSceneList(id)
    }
}
