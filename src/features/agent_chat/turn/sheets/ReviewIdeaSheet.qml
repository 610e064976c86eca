import QtQuick
import QtQuick.Layouts
import Quarnhold

// The review of an idea the agent proposed: the whole plan, editable, saved as the person
// types; Generate, Talk about this or Reject. Every rule is the controller's.
SheetScaffold {
    id: view
    objectName: "reviewIdeaSheet"
    required property ReviewIdeaSheetController sheet
    initialSize: 0.9
    availableHeight: (Window.height > 0 ? Window.height : 900) - 16
    width: parent ? parent.width : 640

    component IdeaChip: Rectangle {
        id: chip
        property string label: ""
        property bool selected: false
        property bool check: false
        signal tapped()
        implicitWidth: chipRow.implicitWidth + 24
        implicitHeight: 32
        width: implicitWidth
        height: implicitHeight
        radius: 16
        color: selected ? SheetKit.alpha(SheetKit.accent, 0.18) : SheetKit.fieldFill
        border.width: 1
        border.color: selected ? SheetKit.alpha(SheetKit.accent, 0.60) : SheetKit.divider
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            MaterialIcon {
                visible: chip.check && chip.selected
                name: "check"
                size: 14
                color: SheetKit.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: chip.label
                font.family: "Poppins"
                font.pixelSize: 12
                font.weight: chip.selected ? Font.Bold : Font.Medium
                color: chip.selected ? SheetKit.accent : SheetKit.muted
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        ZqPressArea { anchors.fill: parent; name: chip.label; onClicked: chip.tapped() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    component StepButton: Rectangle {
        id: step
        property string icon: ""
        property string label: ""
        signal tapped()
        width: 32
        height: 32
        radius: 9
        color: SheetKit.fieldFill
        border.width: 1
        border.color: SheetKit.divider
        MaterialIcon { anchors.centerIn: parent; name: step.icon; size: 16; color: SheetKit.text }
        ZqPressArea { anchors.fill: parent; name: step.label; onClicked: step.tapped() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    // A field of the idea: it starts from the controller's text and hands every change back.
    component IdeaField: SheetField {
        id: ideaField
        required property var shape
        objectName: "idea_field_" + shape.key
        label: shape.label
        hint: shape.hint
        minLines: shape.minLines
        maxLines: shape.maxLines
        strong: shape.strong
        // Tags read as tags: in the accent, a size up.
        textColor: shape.key === "hashtags" ? SheetKit.accent : SheetKit.text
        textSize: shape.key === "hashtags" ? 14 : 13
        Component.onCompleted: text = view.sheet.texts[shape.key] || ""
        onTextChanged: view.sheet.setText(shape.key, text)
    }

    Column {
        x: 20
        width: view.width - 40
        spacing: 12

        SheetHeader {
            icon: view.sheet.headerIcon
            title: "Review Idea"
            subtitle: view.sheet.subtitle
            closeAction: () => view.sheet.closeSheet()
            trailing: Row {
                objectName: "ideaSaveIndicator"
                spacing: 4
                visible: view.sheet.saveState !== 0
                ZqSpinner {
                    visible: view.sheet.saveState === 1
                    width: 12
                    height: 12
                    stroke: 1.5
                    color: SheetKit.mutedSubtle
                    anchors.verticalCenter: parent.verticalCenter
                }
                MaterialIcon {
                    visible: view.sheet.saveState === 2
                    name: "check_circle"
                    size: 13
                    color: SheetKit.success
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: view.sheet.saveState === 1 ? "Saving" : "Saved"
                    font.family: "Poppins"
                    font.pixelSize: 11
                    color: SheetKit.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        SheetBanner { icon: "info"; text: view.sheet.bannerText }

        SheetSection { icon: "lightbulb"; title: "The idea" }
        Repeater {
            model: view.sheet.ideaFields
            delegate: IdeaField { required property var modelData; shape: modelData }
        }

        // ---- what the generator follows, by format
        Column {
            width: parent.width
            spacing: 12
            visible: view.sheet.specKind === "script"
            SheetSection {
                icon: "movie"
                title: "Script"
                explanation: "Scene by scene — what's said and what's on screen. The generator follows this exactly."
            }
            IdeaField {
                shape: ({ key: "script", label: "Script / scene progression", minLines: 6, maxLines: 16, strong: false,
                         hint: "0-3s: the hook — close-up, direct to camera\n3-12s: the insight — b-roll of ...\n12-20s: the payoff — back on camera" })
                visible: view.sheet.specKind === "script"
            }
            Row {
                spacing: 8
                Text {
                    text: "Duration"
                    font.family: "Poppins"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: SheetKit.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Repeater {
                    model: [15, 30, 45, 60]
                    delegate: Rectangle {
                        required property int modelData
                        readonly property bool selected: view.sheet.duration === modelData
                        objectName: "idea_duration_" + modelData
                        width: 52
                        height: 30
                        radius: 15
                        color: selected ? SheetKit.alpha(SheetKit.accent, 0.18) : SheetKit.alpha(SheetKit.text, 0.05)
                        border.width: 1
                        border.color: selected ? SheetKit.alpha(SheetKit.accent, 0.60) : SheetKit.divider
                        Text {
                            anchors.centerIn: parent
                            text: parent.modelData + "s"
                            font.family: "Poppins"
                            font.pixelSize: 12
                            font.weight: parent.selected ? Font.Bold : Font.Medium
                            color: parent.selected ? SheetKit.accent : SheetKit.muted
                        }
                        ZqPressArea { anchors.fill: parent; name: parent.modelData + "s"; checkable: true; checked: parent.selected; onClicked: view.sheet.setDuration(parent.modelData) }
                    }
                }
            }
        }
        Column {
            width: parent.width
            spacing: 12
            visible: view.sheet.specKind === "slides"
            SheetSection {
                icon: "collections"
                title: "Slides"
                explanation: "One line per slide: the on-image text — what the image shows. The generator builds each slide from its line."
            }
            Row {
                spacing: 10
                Text {
                    text: "Slide count"
                    font.family: "Poppins"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: SheetKit.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
                StepButton { objectName: "idea_slides_minus"; icon: "remove"; label: "Fewer slides"; onTapped: view.sheet.setSlides(view.sheet.slideCount - 1) }
                Text {
                    objectName: "idea_slide_count"
                    text: view.sheet.slideCount
                    font.family: "Poppins"
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: SheetKit.text
                    anchors.verticalCenter: parent.verticalCenter
                }
                StepButton { objectName: "idea_slides_plus"; icon: "add"; label: "More slides"; onTapped: view.sheet.setSlides(view.sheet.slideCount + 1) }
            }
            Repeater {
                model: view.sheet.specKind === "slides" ? view.sheet.slideCount : 0
                delegate: SheetField {
                    required property int index
                    objectName: "idea_slide_" + index
                    label: "Slide " + (index + 1)
                    hint: index === 0 ? "The hook — cover slide" : ""
                    minLines: 1
                    maxLines: 3
                    Component.onCompleted: text = view.sheet.slideTexts[index] || ""
                    onTextChanged: view.sheet.setSlideText(index, text)
                }
            }
        }
        Column {
            width: parent.width
            spacing: 12
            visible: view.sheet.specKind === "song"
            SheetSection {
                icon: "music_note"
                title: "The song"
                explanation: "These are the FULL lyrics — the track sings them word for word, no surprises. Edit any line before you create."
            }
            IdeaField {
                shape: ({ key: "musicStyle", label: "Style — genre, mood, tempo", minLines: 1, maxLines: 2, strong: false,
                         hint: "lo-fi hip hop, hopeful, slow build" })
            }
            IdeaField {
                shape: ({ key: "lyricsSample", label: "Lyrics — the full song", minLines: 8, maxLines: 30, strong: false, hint: "" })
                italic: true
            }
        }

        // ---- caption and tags
        SheetSection { visible: view.sheet.captionHeading; icon: "notes"; title: "Caption & tags" }
        Repeater {
            model: view.sheet.captionFields
            delegate: IdeaField { required property var modelData; shape: modelData }
        }

        SheetSection {
            icon: "push_pin"
            title: "Notes for this one"
            explanation: "Only this post, and they win if anything above conflicts. To make it stick, tell your agent to remember it."
        }
        IdeaField {
            shape: ({ key: "userNotes", label: "Your notes", minLines: 2, maxLines: 6, strong: false,
                     hint: "e.g. keep it under 20s · no captions on screen · end with the logo" })
        }

        Column {
            width: parent.width
            spacing: 8
            visible: view.sheet.visualFormat
            SheetSection {
                icon: "image"
                title: "Reference images"
                explanation: "Steer the look — from your device, or from the avatar's own profile images. The avatar stays consistent automatically."
            }
            Loader {
                width: parent.width
                active: view.sheet.visualFormat
                sourceComponent: ContextImageStrip {
                    width: parent ? parent.width : 400
                    urls: view.sheet.references
                    folder: "idea_references"
                    storageKey: view.sheet.eventId
                    avatarId: view.sheet.avatarId
                    title: "Attached references"
                    onChanged: urls => view.sheet.setReferences(urls)
                }
            }
        }

        SheetSection {
            icon: view.sheet.isMusic ? "library_music" : "send"
            title: view.sheet.isMusic ? "Destination" : "Post to"
            explanation: view.sheet.isMusic ? "Saves to your Music library — you choose whether to publish it on Quarnhold after you hear it." : ""
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: view.sheet.platformChips
                delegate: IdeaChip {
                    required property var modelData
                    objectName: "idea_platform_" + modelData.id
                    label: modelData.label
                    selected: modelData.selected
                    check: true
                    onTapped: view.sheet.togglePlatform(modelData.id)
                }
            }
        }

        Rectangle {
            objectName: "ideaLastError"
            visible: view.sheet.lastError !== ""
            width: parent.width
            height: errorRow.implicitHeight + 20
            radius: 12
            color: Qt.rgba(1, 0.42, 0.42, 0.09)
            border.width: 1
            border.color: Qt.rgba(1, 0.42, 0.42, 0.25)
            Row {
                id: errorRow
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 8
                MaterialIcon { id: errorIcon; name: "error_outline"; size: 16; color: "#FF6B6B" }
                Text {
                    width: parent.width - errorIcon.width - 8
                    text: view.sheet.lastError
                    wrapMode: Text.WordWrap
                    font.family: "Poppins"
                    font.pixelSize: 12
                    color: "#FF6B6B"
                }
            }
        }
        Item { width: 1; height: 8 }
    }

    actionBar: SheetActionBar {
        Text {
            objectName: "ideaFailure"
            visible: view.sheet.failure !== ""
            width: parent.width
            text: view.sheet.failure
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.family: "Poppins"
            font.pixelSize: 12
            color: "#FF6B6B"
        }
        SheetGradientButton {
            objectName: "idea_generate"
            width: parent.width
            icon: "auto_awesome"
            label: view.sheet.generateLabel
            busy: view.sheet.generating
            pressAction: () => view.sheet.generate()
        }
        Row {
            width: parent.width
            spacing: 10
            SheetOutlineButton {
                objectName: "idea_reject"
                width: (parent.width - 10) / 2
                label: "Reject"
                tint: "#FF6B6B"
                pressAction: () => view.sheet.rejectIdea()
            }
            SheetOutlineButton {
                objectName: "idea_discuss"
                width: (parent.width - 10) / 2
                label: "Talk about this"
                icon: "chat_bubble_outline"
                tint: SheetKit.accent
                pressAction: () => view.sheet.discuss()
            }
        }
    }
}
