import QtQuick
import QtQuick.Controls
import Quarnhold

// The reading of one entry: header, picture, the person's text, then either the waiting card
// or the energy, the analysis and the next moves.
Flickable {
    id: pane
    objectName: "journalEntryPane"
    required property var entry
    signal retry(string id)
    signal toggleMove(string moveId)
    signal addToList(string moveId, string text, string hint)
    signal editRequested()
    signal deleteRequested()
    signal storyRequested(int index)
    signal analysisChatRequested()
    // The entry's menu beside `from` (its button, or the entry's row for the menu key); not
    // while the entry is being analysed.
    function openMenu(from) {
        if (!menuButton.visible) return
        const right = from === menuButton
        entryMenu.popup(from, right ? from.width - entryMenu.width : from.width / 2, right ? from.height + 4 : from.height / 2)
    }
    // The person's text starts cut at five lines for each entry.
    property bool entryExpanded: false
    readonly property string shownId: entry.id ?? ""
    onShownIdChanged: entryExpanded = false

    contentHeight: body.implicitHeight + 64
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: body
        x: 32
        y: 24
        width: pane.width - 64
        spacing: 24

        Column {
            width: parent.width
            spacing: 8
            Item {
                width: parent.width
                height: Math.max(paneTitle.implicitHeight, menuButton.height)
                Text {
                    id: paneTitle
                    objectName: "journalPaneTitle"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    width: parent.width - (menuButton.visible ? menuButton.width + 8 : 0)
                    text: pane.entry.title ?? ""
                    wrapMode: Text.Wrap
                    font.family: ZqDtText.display.font.family
                    font.pixelSize: 24
                    font.weight: ZqDtText.display.font.weight
                    color: ZqDtText.display.color
                }
                // Edit and Delete; not while the entry is still being analysed.
                ZqIconButton {
                    id: menuButton
                    objectName: "journalEntryMenuButton"
                    anchors.right: parent.right
                    visible: pane.entry.processing !== true
                    icon: "more_horiz"
                    tooltip: "More"
                    // Said with what it acts on: a page can hold more than one "More".
                    accessibleName: "More for " + ((pane.entry.title ?? "") !== "" ? pane.entry.title : "this entry")
                    action: () => pane.openMenu(menuButton)
                    JournalEntryMenu {
                        id: entryMenu
                        onEditChosen: pane.editRequested()
                        onDeleteChosen: pane.deleteRequested()
                    }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                text: (pane.entry.fullDate ?? "")
                      + ((pane.entry.avatarName ?? "") !== "" ? "  ·  <font color='" + ZqDtColors.accent + "'>" + pane.entry.avatarName + "</font>" : "")
                      + (pane.entry.edited ? "  ·  edited" : "")
                font: ZqDtText.label.font
                color: ZqDtText.label.color
            }
            Flow {
                width: parent.width
                spacing: 6
                visible: (pane.entry.chips ?? []).length > 0 || pane.entry.published === true
                // On the feed: the entry was published.
                ZqChip { objectName: "journalPublishedChip"; visible: pane.entry.published === true; icon: "public"; label: "Published" }
                Repeater {
                    model: pane.entry.chips ?? []
                    ZqChip { required property string modelData; label: modelData }
                }
            }
        }

        Rectangle {
            visible: (pane.entry.picture ?? "") !== ""
            width: parent.width
            height: 200
            radius: 12
            color: ZqDtColors.inputBg
            clip: true
            Image {
                anchors.fill: parent
                source: pane.entry.picture ?? ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
        }

        Column {
            visible: (pane.entry.text ?? "") !== ""
            width: parent.width
            spacing: 8
            Text { text: "YOUR ENTRY"; font: ZqDtText.overline.font; color: ZqDtText.overline.color }
            Rectangle {
                id: entryCard
                objectName: "journalEntryCard"
                width: parent.width
                height: entryClip.height + 32 + (entryText.overflowing ? 6 + readMore.height : 0)
                radius: 10
                color: ZqDtColors.panelBg
                border.width: 1
                border.color: ZqDtColors.border
                clip: true
                Rectangle {
                    width: 2
                    height: parent.height - 2
                    y: 1
                    color: Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.55)
                }
                Item {
                    id: entryClip
                    objectName: "journalEntryTextClip"
                    x: 16
                    y: 16
                    width: parent.width - 32
                    clip: true
                    height: entryText.overflowing && !pane.entryExpanded ? entryText.collapsedHeight : entryText.implicitHeight
                    Behavior on height { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
                    TextEdit {
                        id: entryText
                        objectName: "journalEntryText"
                        readonly property real lineHeight: lineCount > 0 ? implicitHeight / lineCount : font.pixelSize * 1.4
                        readonly property bool overflowing: lineCount > EnergyBlockLayout.collapsedLines()
                        readonly property real collapsedHeight: lineHeight * EnergyBlockLayout.collapsedLines()
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        text: pane.entry.text ?? ""
                        font.family: ZqDtText.body.font.family
                        font.pixelSize: 14
                        color: ZqDtColors.textPrimary
                        selectionColor: ZqDtColors.accentSubtle
                    }
                    // The cut text fades into the card; the fade lets the pointer through.
                    Rectangle {
                        objectName: "journalEntryFade"
                        visible: entryText.overflowing && !pane.entryExpanded
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: entryText.font.pixelSize * 1.62 * 1.15
                        enabled: false
                        gradient: Gradient {
                            GradientStop { position: 0.0; color: Qt.rgba(ZqDtColors.panelBg.r, ZqDtColors.panelBg.g, ZqDtColors.panelBg.b, 0) }
                            GradientStop { position: 1.0; color: ZqDtColors.panelBg }
                        }
                    }
                }
                ZqHoverable {
                    id: readMore
                    accessibleName: "Read more"
                    checkable: true
                    checked: pane.entryExpanded
                    objectName: "journalEntryReadMore"
                    visible: entryText.overflowing
                    x: 12
                    anchors.top: entryClip.bottom
                    anchors.topMargin: 6
                    width: readMoreRow.implicitWidth + 8
                    height: 24
                    radius: 6
                    action: () => pane.entryExpanded = !pane.entryExpanded
                    Row {
                        id: readMoreRow
                        x: 4
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: pane.entryExpanded ? "Show less" : "Read more"
                            font.family: ZqDtText.caption.font.family
                            font.pixelSize: ZqDtText.caption.font.pixelSize
                            font.weight: Font.DemiBold
                            color: ZqDtColors.accent
                        }
                        ZqGlyph {
                            anchors.verticalCenter: parent.verticalCenter
                            name: pane.entryExpanded ? "keyboard_arrow_up" : "keyboard_arrow_down"
                            size: 16
                            color: ZqDtColors.accent
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "journalAnalysingCard"
            visible: pane.entry.processing === true
            width: parent.width
            // Grows with its wrapped lines on a narrow pane.
            height: Math.max(72, analysingRow.implicitHeight + 32)
            radius: 10
            color: ZqDtColors.panelBg
            border.width: 1
            border.color: ZqDtColors.border
            Row {
                id: analysingRow
                x: 20
                width: parent.width - 40
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                ZqSpinner { id: analysingSpinner; width: 16; height: 16; color: ZqDtColors.accent; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    width: analysingRow.width - analysingSpinner.width - analysingRow.spacing
                    spacing: 2
                    Text {
                        objectName: "journalAnalysingTitle"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: "Reading your entry"
                        font: ZqDtText.bodyStrong.font
                        color: ZqDtText.bodyStrong.color
                    }
                    Text {
                        objectName: "journalAnalysingText"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: "Your avatar is writing the analysis. This usually takes a few seconds."
                        font: ZqDtText.caption.font
                        color: ZqDtText.caption.color
                    }
                }
            }
        }

        Rectangle {
            objectName: "journalErrorCard"
            visible: pane.entry.isError === true
            width: parent.width
            // A narrow pane puts the button under the message rather than squeezing the message.
            readonly property bool stacked: width < 420
            height: stacked ? errorText.implicitHeight + retryButton.height + 44
                            : Math.max(72, errorText.implicitHeight + 32, retryButton.height + 32)
            radius: 10
            color: ZqDtColors.panelBg
            border.width: 1
            border.color: ZqDtColors.border
            Text {
                id: errorText
                objectName: "journalErrorText"
                x: 20
                y: parent.stacked ? 16 : (parent.height - height) / 2
                width: parent.stacked ? parent.width - 40 : parent.width - retryButton.width - 60
                wrapMode: Text.Wrap
                text: pane.entry.analysis ?? ""
                font: ZqDtText.body.font
                color: ZqDtText.body.color
            }
            ZqButton {
                id: retryButton
                objectName: "journalRetry"
                x: parent.stacked ? 20 : parent.width - width - 20
                y: parent.stacked ? errorText.y + errorText.height + 12 : (parent.height - height) / 2
                label: "Retry"
                icon: "refresh"
                action: () => pane.retry(pane.entry.id)
            }
        }

        // Energy on the left, the analysis and the moves strip on the right.
        Item {
            id: energyAndAnalysis
            objectName: "journalEnergyBlock"
            visible: !pane.entry.processing && !pane.entry.isError && (hasChakras || hasAnalysis || hasMoves)
            width: parent.width
            height: !visible ? 0 : columns.stacked ? rightColumn.y + rightColumn.height
                                                   : Math.max(energyColumn.visible ? energyColumn.height : 0, rightColumn.height)
            readonly property int chakraCount: (pane.entry.chakras ?? []).length
            readonly property bool hasChakras: chakraCount > 0
            readonly property bool hasAnalysis: (pane.entry.analysis ?? "") !== ""
            readonly property bool hasMoves: (pane.entry.moves ?? []).length > 0
            // Widths first (they do not hang on the text), then the heights of the laid-out text.
            readonly property var columns: EnergyBlockLayout.sizesMap(width, chakraCount, false, 0, false)
            readonly property var sizes: EnergyBlockLayout.sizesMap(width, chakraCount, hasAnalysis, analysisText.implicitHeight, hasMoves)

            Column {
                id: energyColumn
                objectName: "journalEnergyColumn"
                visible: energyAndAnalysis.hasChakras
                width: energyAndAnalysis.columns.energyWidth
                Text { text: "ENERGY"; font: ZqDtText.overline.font; color: ZqDtText.overline.color }
                Item { width: 1; height: 10 }
                TextEdit {
                    objectName: "journalEnergyHeadline"
                    visible: (pane.entry.headline ?? "") !== ""
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    text: pane.entry.headline ?? ""
                    font.family: ZqDtText.body.font.family
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: ZqDtColors.textPrimary
                    selectionColor: ZqDtColors.accentSubtle
                }
                Item { width: 1; height: 12; visible: (pane.entry.headline ?? "") !== "" }
                DesktopChakraEnergyWave {
                    objectName: "journalEnergyWave"
                    width: parent.width
                    height: implicitHeight
                    chakras: pane.entry.chakras ?? []
                    history: pane.entry.history ?? []
                    usualMeans: pane.entry.usualMeans ?? ({})
                    usualCounts: pane.entry.usualCounts ?? ({})
                }
            }

            Column {
                id: rightColumn
                x: energyAndAnalysis.hasChakras && !energyAndAnalysis.columns.stacked ? energyAndAnalysis.columns.energyWidth + 24 : 0
                y: energyAndAnalysis.hasChakras && energyAndAnalysis.columns.stacked ? energyColumn.height + 24 : 0
                width: energyAndAnalysis.columns.rightWidth
                Item {
                    visible: energyAndAnalysis.hasAnalysis
                    width: parent.width
                    height: Math.max(analysisOverline.implicitHeight, analysisChatButton.height)
                    Text {
                        id: analysisOverline
                        anchors.verticalCenter: parent.verticalCenter
                        text: "ANALYSIS"
                        font: ZqDtText.overline.font
                        color: ZqDtText.overline.color
                    }
                    ZqGhostButton {
                        id: analysisChatButton
                        objectName: "journalAnalysisChat"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        label: "Analysis Chat"
                        icon: "chat_bubble_outline"
                        action: () => pane.analysisChatRequested()
                    }
                }
                Item { width: 1; height: 10; visible: energyAndAnalysis.hasAnalysis }
                TextEdit {
                    id: analysisText
                    objectName: "journalAnalysisText"
                    visible: energyAndAnalysis.hasAnalysis
                    width: EnergyBlockLayout.textWidth(energyAndAnalysis.width, energyAndAnalysis.chakraCount)
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    text: pane.entry.analysis ?? ""
                    font.family: ZqDtText.body.font.family
                    font.pixelSize: 14
                    color: ZqDtColors.textPrimary
                    selectionColor: ZqDtColors.accentSubtle
                }
                Item { width: 1; height: energyAndAnalysis.sizes.gap; visible: energyAndAnalysis.hasMoves }
                Row {
                    id: movesHeader
                    objectName: "journalMovesHeader"
                    visible: energyAndAnalysis.hasMoves
                    spacing: 10
                    height: 22
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "NEXT MOVES"; font: ZqDtText.overline.font; color: ZqDtText.overline.color }
                    Text {
                        objectName: "journalMovesDone"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: text !== ""
                        text: EnergyBlockLayout.movesDoneText(pane.entry.moves ?? [])
                        font: ZqDtText.caption.font
                        color: "#30A46C"
                    }
                }
                ListView {
                    id: movesStrip
                    objectName: "journalMovesStrip"
                    visible: energyAndAnalysis.hasMoves
                    width: parent.width
                    // The header and the scrollbar's lane come out of the strip's box.
                    height: Math.max(0, energyAndAnalysis.sizes.stripHeight - movesHeader.height)
                    readonly property real cardHeight: height - 14
                    readonly property real cardWidth: EnergyBlockLayout.moveCardWidth(width, count)
                    orientation: ListView.Horizontal
                    spacing: EnergyBlockLayout.moveCardSpacing
                    // Whole cards at the edge: the strip moves a card at a time.
                    snapMode: ListView.SnapToItem
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: pane.entry.moves ?? []
                    ScrollBar.horizontal: ScrollBar {
                        objectName: "journalMovesScrollBar"
                        policy: movesStrip.count > 2 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                    }
                    // A horizontal list takes the vertical wheel as its own: hand it to the pane,
                    // or the wheel stops scrolling the entry wherever the pointer meets the strip.
                    WheelHandler {
                        orientation: Qt.Vertical
                        target: null
                        onWheel: event => {
                            const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 2
                            pane.contentY = Math.max(0, Math.min(pane.contentHeight - pane.height, pane.contentY - step))
                        }
                    }
                    delegate: Rectangle {
                    objectName: "journalMoveCard"
                    required property var modelData
                    width: movesStrip.cardWidth
                    height: movesStrip.cardHeight
                    radius: 10
                    color: modelData.done ? Qt.rgba(0.188, 0.643, 0.424, 0.06) : ZqDtColors.panelBg
                    border.width: 1
                    border.color: modelData.done ? Qt.rgba(0.188, 0.643, 0.424, 0.45) : ZqDtColors.border
                    Column {
                        id: moveColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        Item {
                            width: parent.width
                            height: 26
                            Rectangle {
                                width: 26
                                height: 26
                                radius: 6
                                color: ZqDtColors.inputBg
                                ZqGlyph {
                                    anchors.centerIn: parent
                                    name: modelData.icon
                                    size: 14
                                    color: modelData.done ? "#30A46C" : ZqDtColors.accent
                                }
                            }
                            ZqChip { x: 34; anchors.verticalCenter: parent.verticalCenter; label: modelData.kind }
                            Text {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.effort
                                font: ZqDtText.caption.font
                                color: ZqDtText.caption.color
                            }
                        }
                        Text {
                            width: parent.width
                            height: Math.max(0, movesStrip.cardHeight - 24 - 26 - 28 - 16)
                            wrapMode: Text.Wrap
                            maximumLineCount: 8
                            elide: Text.ElideRight
                            text: modelData.text
                            font.family: ZqDtText.body.font.family
                            font.pixelSize: 13
                            lineHeight: 1.45
                            font.strikeout: modelData.done
                            color: modelData.done ? ZqDtColors.textSecondary : ZqDtColors.textPrimary
                        }
                        Item {
                            width: parent.width
                            height: 28
                            ZqSpinner {
                                visible: modelData.busy
                                anchors.centerIn: parent
                                width: 14
                                height: 14
                                color: ZqDtColors.accent
                            }
                            Row {
                                visible: !modelData.busy
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 10
                                ZqHoverable {
                                    accessibleName: "Mark done"
                                    checkable: true
                                    checked: modelData.done
                                    objectName: "journalMoveToggle"
                                    radius: 6
                                    horizontalPadding: 4
                                    verticalPadding: 4
                                    action: () => pane.toggleMove(modelData.id)
                                    Row {
                                        spacing: 5
                                        ZqGlyph {
                                            name: modelData.done ? "check_circle" : "radio_button_unchecked"
                                            size: 16
                                            color: modelData.done ? "#30A46C" : ZqDtColors.textTertiary
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                        Text {
                                            text: modelData.done ? "Done" : "Mark done"
                                            font: ZqDtText.caption.font
                                            color: modelData.done ? "#30A46C" : ZqDtColors.textSecondary
                                        }
                                    }
                                }
                                // Only an open move goes on the list.
                                Row {
                                    objectName: "journalMoveListed"
                                    visible: !modelData.done && !modelData.dismissed && modelData.listed
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 5
                                    ZqGlyph { name: "playlist_add_check"; size: 16; color: ZqDtColors.accent }
                                    Text { text: "On your list"; font: ZqDtText.caption.font; color: ZqDtColors.accent }
                                }
                                ZqHoverable {
                                    accessibleName: "Add to list"
                                    objectName: "journalMoveAddToList-" + modelData.id
                                    visible: !modelData.done && !modelData.dismissed && !modelData.listed
                                    radius: 6
                                    horizontalPadding: 4
                                    verticalPadding: 4
                                    action: () => pane.addToList(modelData.id, modelData.text, modelData.when)
                                    Row {
                                        spacing: 5
                                        ZqGlyph {
                                            name: "playlist_add"
                                            size: 16
                                            color: ZqDtColors.textSecondary
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                        Text { text: "Add to list"; font: ZqDtText.caption.font; color: ZqDtColors.textSecondary }
                                    }
                                }
                            }
                        }
                    }
                }
                }
                // The analysis's character and scene ideas, each a way into a story.
                Item { width: 1; height: energyAndAnalysis.sizes.gap; visible: storyIdeas.visible }
                Text {
                    visible: storyIdeas.visible
                    text: "MAKE IT A STORY"
                    font: ZqDtText.overline.font
                    color: ZqDtText.overline.color
                }
                Item { width: 1; height: 8; visible: storyIdeas.visible }
                Flow {
                    id: storyIdeas
                    objectName: "journalStoryIdeas"
                    width: parent.width
                    spacing: 8
                    visible: (pane.entry.storyIdeas ?? []).length > 0
                    Repeater {
                        model: pane.entry.storyIdeas ?? []
                        delegate: ZqGhostButton {
                            required property var modelData
                            required property int index
                            objectName: "journalStoryIdea-" + index
                            label: modelData.label + ": " + modelData.name
                            icon: modelData.kind === "scenario" ? "theaters" : "person_outline"
                            action: () => pane.storyRequested(index)
                        }
                    }
                }
            }
        }
    }
}
