import QtQuick
import Quarnhold

// The phone-layout reading of one journal entry: the person's text with its picture, the
// analysis with the energy headline and the compact wave set into the text, and the edit and
// delete actions. The top bar leads back and opens the inner-space dialog.
Item {
    id: screen
    objectName: "detailAnalysis"

    required property string entryId
    property bool tour: false
    // Replaces the default Edit / Delete row when set; it sees `screen` and `reading`.
    property Component entryActions: null
    // "Add to list": the host asks "By when?" and hands the pick to reading.addMoveToList.
    signal addToListRequested(string moveId, string text, string hint)

    readonly property alias reading: readingState
    readonly property bool light: AppThemeService.isLightMode
    readonly property color ink: AppThemeService.textPrimary
    readonly property color muted: AppThemeService.textSecondary
    readonly property color accent: AppThemeService.accentColor

    DetailAnalysisState {
        id: readingState
        entryId: screen.entryId
        tour: screen.tour
    }

    DetailAnalysisTour {
        id: readingTour
        reading: readingState
    }
    readonly property alias readingTour: readingTour

    ThemedBackground {}

    component Pill: Rectangle {
        id: pill
        property string label
        property string name: label
        property bool checkable: false
        property bool checked: false
        property color ink: screen.accent
        signal tapped()
        width: pillText.implicitWidth + 20
        height: 26
        radius: 13
        color: Qt.rgba(ink.r, ink.g, ink.b, 0.14)
        Text { id: pillText; anchors.centerIn: parent; text: pill.label; font.pixelSize: 12; font.weight: Font.DemiBold; color: pill.ink }
        ZqPressArea { name: pill.name; checkable: pill.checkable; checked: pill.checked; anchors.fill: parent; onClicked: pill.tapped() }
    }

    component ReadMore: Pill {
        required property bool expanded
        label: expanded ? "Read Less" : "Read More"
        name: "Read More"
        checkable: true
        checked: expanded
    }

    component ActionShell: Rectangle {
        id: shell
        property string label
        property string icon
        property color ink: screen.ink
        signal tapped()
        height: 44
        radius: 10
        opacity: enabled ? 1 : 0.5
        color: area.pressed ? Qt.rgba(ink.r, ink.g, ink.b, 0.12) : "transparent"
        Row {
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon { name: shell.icon; size: 18; color: shell.ink; anchors.verticalCenter: parent.verticalCenter }
            Text { text: shell.label; font.pixelSize: 14; font.weight: Font.DemiBold; color: shell.ink; anchors.verticalCenter: parent.verticalCenter }
        }
        ZqPressArea { name: shell.label; id: area; anchors.fill: parent; onClicked: shell.tapped() }
    }

    component MoveTextButton: Rectangle {
        id: tb
        property string label
        property bool busy: false
        property color ink: screen.ink
        signal tapped()
        width: tbText.implicitWidth + 20
        height: 30
        radius: 15
        color: "transparent"
        opacity: busy ? 0.45 : 1
        Text { id: tbText; anchors.centerIn: parent; text: tb.label; font.pixelSize: 13; font.weight: Font.DemiBold; color: tb.ink }
        ZqPressArea { name: tb.label; anchors.fill: parent; enabled: !tb.busy; onClicked: tb.tapped() }
    }

    // One move: its kind, text and what can be done with it now.
    component MoveCard: Item {
        id: card
        required property var move
        property int maxLines: 5
        readonly property bool made: move.status === "done"
        readonly property bool setAside: move.status === "dismissed"
        readonly property color tint: made ? "#34C759" : screen.accent
        implicitHeight: moveBody.implicitHeight
        // Only later changes of the content resize smoothly, not the first layout.
        property bool laidOut: false
        Timer { interval: 300; running: true; onTriggered: card.laidOut = true }
        Behavior on implicitHeight { enabled: card.laidOut; NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 19
            color: "transparent"
            border.width: card.made ? 3 : 0
            border.color: Qt.rgba(0.204, 0.78, 0.349, 0.22)
            Behavior on border.width { NumberAnimation { duration: 260 } }
        }
        GlassCard {
            id: moveBody
            width: parent.width
            radius: 16
            padding: 14
            Column {
                width: card.width - 28
                spacing: 10
                Row {
                    spacing: 8
                    Rectangle {
                        width: 28; height: 28; radius: 8
                        color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.16)
                        opacity: card.setAside ? 0.5 : 1
                        MaterialIcon { anchors.centerIn: parent; name: card.move.icon; size: 16; color: card.tint }
                    }
                    Text {
                        objectName: "moveLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.move.label
                        font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
                        color: card.made ? card.tint : screen.muted
                    }
                    Rectangle {
                        visible: card.move.status === "open"
                        anchors.verticalCenter: parent.verticalCenter
                        width: effortRow.implicitWidth + 12; height: 20; radius: 10
                        color: Qt.rgba(screen.muted.r, screen.muted.g, screen.muted.b, 0.14)
                        Row {
                            id: effortRow
                            anchors.centerIn: parent
                            spacing: 3
                            MaterialIcon { name: "schedule"; size: 12; color: screen.muted; anchors.verticalCenter: parent.verticalCenter }
                            Text { text: card.move.effort; font.pixelSize: 11; color: screen.muted; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                }
                Text {
                    objectName: "moveText"
                    width: parent.width
                    text: card.move.text
                    wrapMode: Text.Wrap
                    maximumLineCount: card.maxLines
                    elide: Text.ElideRight
                    font.family: "Urbanist"
                    font.pixelSize: 15
                    font.strikeout: card.setAside
                    opacity: card.setAside ? 0.45 : 1
                    color: screen.ink
                }
                // Made: its message and Undo.
                Column {
                    visible: card.made
                    width: parent.width
                    spacing: 4
                    Text {
                        objectName: "moveMadeMessage"
                        width: parent.width
                        text: card.move.message
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: screen.muted
                    }
                    MoveTextButton {
                        objectName: "moveUndo"
                        label: "Undo"; busy: card.move.busy; ink: card.tint
                        onTapped: readingState.setMoveStatus(card.move.id, "open")
                    }
                }
                MoveTextButton {
                    objectName: "moveBringBack"
                    visible: card.setAside
                    label: "Bring it back"; busy: card.move.busy; ink: screen.accent
                    onTapped: readingState.setMoveStatus(card.move.id, "open")
                }
                Flow {
                    visible: card.move.status === "open"
                    width: parent.width
                    spacing: 6
                    Rectangle {
                        objectName: "moveDidIt"
                        width: didRow.implicitWidth + 24; height: 30; radius: 15
                        color: card.tint
                        opacity: card.move.busy ? 0.5 : 1
                        Row {
                            id: didRow
                            anchors.centerIn: parent
                            spacing: 4
                            MaterialIcon { name: "check"; size: 15; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                            Text { text: "I did it"; font.pixelSize: 13; font.weight: Font.DemiBold; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                        }
                        ZqPressArea {
                            name: "I did it"
                            anchors.fill: parent
                            enabled: !card.move.busy
                            onClicked: readingState.setMoveStatus(card.move.id, "done")
                        }
                    }
                    Row {
                        objectName: "moveOnList"
                        visible: card.move.listed
                        height: 30
                        spacing: 4
                        MaterialIcon { name: "playlist_add_check"; size: 16; color: screen.muted; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "On your list"; font.pixelSize: 13; color: screen.muted; anchors.verticalCenter: parent.verticalCenter }
                    }
                    MoveTextButton {
                        objectName: "moveAddToList"
                        visible: !card.move.listed
                        label: "Add to list"; busy: card.move.busy; ink: screen.accent
                        onTapped: if (readingState.canAddToList(card.move.id)) screen.addToListRequested(card.move.id, card.move.text, card.move.when)
                    }
                    MoveTextButton {
                        objectName: "moveSkip"
                        label: "Skip"; busy: card.move.busy; ink: screen.muted
                        onTapped: readingState.setMoveStatus(card.move.id, "dismissed")
                    }
                    ZqSpinner { objectName: "moveBusy"; visible: card.move.busy; width: 18; height: 18; y: 6; color: screen.accent }
                }
            }
        }
    }

    Component {
        id: defaultActions
        Row {
            width: parent ? parent.width : 0
            ActionShell {
                objectName: "detailAnalysisEdit"
                width: parent.width / 2
                label: "Edit"
                icon: "edit"
                // Off while an edit is being saved.
                enabled: !readingState.editActions.saving
                onTapped: readingState.editActions.showEditSheet()
            }
            ActionShell {
                objectName: "detailAnalysisDelete"
                width: parent.width / 2
                label: "Delete"
                icon: "delete_outline"
                ink: AppThemeService.dangerColor
                onTapped: readingState.editActions.showDeleteConfirmation()
            }
        }
    }

    Flickable {
        id: page
        objectName: "detailAnalysisPage"
        anchors.fill: parent
        contentHeight: content.y + content.height + 96
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            x: 16
            y: topBar.height + 12
            width: page.width - 32
            spacing: 16

            // The person's own text, with the entry's picture across its top.
            Column {
                id: thought
                objectName: "detailAnalysisThought"
                width: parent.width
                Rectangle {
                    id: pictureBox
                    visible: readingState.picture !== ""
                    width: parent.width
                    height: 150
                    radius: 16
                    clip: true
                    color: picture.status === Image.Error ? Qt.rgba(0, 0, 0, 0.12) : "transparent"
                    Image {
                        id: picture
                        objectName: "detailAnalysisPicture"
                        anchors.fill: parent
                        source: readingState.picture
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        visible: status !== Image.Error
                    }
                    Rectangle {
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 8
                        width: 30; height: 30; radius: 15
                        color: Qt.rgba(0, 0, 0, 0.45)
                        MaterialIcon { anchors.centerIn: parent; name: "fullscreen"; size: 18; color: "white" }
                    }
                    ZqPressArea { id: fullscreenOpener; objectName: "detailAnalysisOpenPicture"; name: "Full screen"; anchors.fill: parent; onClicked: fullscreen.open = true
                        // Inside the area: what lies outside it is clipped.
                        ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                    }
                }
                GlassCard {
                    width: parent.width
                    radius: 16
                    borderRadius: pictureBox.visible ? { topLeft: 0, topRight: 0, bottomRight: 16, bottomLeft: 16 } : undefined
                    padding: 16
                    Column {
                        width: thought.width - 32
                        spacing: 10
                        Item {
                            width: parent.width
                            height: 24
                            Row {
                                spacing: 8
                                anchors.verticalCenter: parent.verticalCenter
                                Text { objectName: "detailAnalysisThoughtLabel"; text: readingState.thoughtLabel; font.pixelSize: 15; font.weight: Font.Bold; color: screen.ink }
                                Rectangle {
                                    objectName: "detailAnalysisEdited"
                                    visible: readingState.edited
                                    width: editedText.implicitWidth + 12
                                    height: 18
                                    radius: 9
                                    color: Qt.rgba(screen.muted.r, screen.muted.g, screen.muted.b, 0.18)
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text { id: editedText; anchors.centerIn: parent; text: "Edited"; font.pixelSize: 11; color: screen.muted }
                                }
                            }
                            Text { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: readingState.dateText; font.pixelSize: 12; color: screen.muted }
                        }
                        Text {
                            objectName: "detailAnalysisEntryText"
                            width: parent.width
                            text: readingState.quotedEntry
                            wrapMode: Text.Wrap
                            font.family: "Urbanist"
                            font.pixelSize: 15
                            font.italic: true
                            lineHeight: 1.4
                            color: screen.ink
                            maximumLineCount: readingState.entryExpanded ? 100000 : 3
                            elide: Text.ElideRight
                        }
                        ReadMore {
                            objectName: "detailAnalysisEntryToggle"
                            visible: readingState.entryHasToggle
                            expanded: readingState.entryExpanded
                            onTapped: readingState.entryExpanded = !readingState.entryExpanded
                        }
                    }
                }
            }

            // The analysis, with the headline above it and the compact wave set into its text.
            GlassCard {
                id: analysisCard
                objectName: "detailAnalysisCard"
                visible: readingState.showAnalysisCard
                width: parent.width
                radius: 16
                padding: 16
                Column {
                    id: analysisColumn
                    width: analysisCard.width - 32
                    spacing: 10
                    readonly property font bodyFont: Qt.font({ family: "Urbanist", pixelSize: 14 })
                    readonly property real bodyLineHeight: 1.5
                    readonly property var wrap: readingState.wrapsWave ? readingState.wrapLayout(readingState.analysisText, bodyFont, bodyLineHeight, width) : ({})
                    Item {
                        width: parent.width
                        height: 28
                        Text { text: "Analysis"; anchors.verticalCenter: parent.verticalCenter; font.pixelSize: 15; font.weight: Font.Bold; color: screen.ink }
                        Pill {
                            objectName: "detailAnalysisChat"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            label: "Chat"
                            onTapped: readingState.openChat()
                        }
                    }
                    Text {
                        objectName: "detailAnalysisHeadline"
                        visible: readingState.headline !== ""
                        width: parent.width
                        text: readingState.headline
                        wrapMode: Text.Wrap
                        font.family: "Urbanist"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: screen.ink
                    }
                    // Fewer than four dimensions: the text alone.
                    Text {
                        objectName: "detailAnalysisPlainText"
                        visible: !readingState.wrapsWave
                        width: parent.width
                        text: readingState.analysisText
                        wrapMode: Text.Wrap
                        font: analysisColumn.bodyFont
                        lineHeight: analysisColumn.bodyLineHeight
                        color: screen.ink
                        maximumLineCount: readingState.analysisExpanded ? 100000 : 3
                        elide: Text.ElideRight
                    }
                    ReadMore {
                        visible: !readingState.wrapsWave && readingState.analysisHasToggle
                        expanded: readingState.analysisExpanded
                        onTapped: readingState.analysisExpanded = !readingState.analysisExpanded
                    }
                    // The wave in a box beside the first lines, or above the whole text when the
                    // column beside it would be too narrow.
                    Item {
                        visible: readingState.wrapsWave
                        width: parent.width
                        height: Math.max(waveBox.height, headText.height)
                        Item {
                            id: waveBox
                            width: analysisColumn.wrap.stacked ? parent.width : (analysisColumn.wrap.floatWidth ?? 0)
                            height: analysisColumn.wrap.floatHeight ?? 0
                            InlineEnergyWave {
                                anchors.fill: parent
                                chakras: readingState.chakras
                                history: readingState.history
                                usualMeans: readingState.usualMeans
                                usualCounts: readingState.usualCounts
                                accent: readingState.waveAccent(AppThemeService.colorTheme)
                                onDimensionTapped: index => readingState.selectDimension(index)
                            }
                        }
                        Text {
                            id: headText
                            objectName: "detailAnalysisHeadText"
                            visible: !analysisColumn.wrap.stacked
                            x: waveBox.width + 12
                            width: Math.max(0, parent.width - x)
                            text: analysisColumn.wrap.head ?? ""
                            wrapMode: Text.Wrap
                            font: analysisColumn.bodyFont
                            lineHeight: analysisColumn.bodyLineHeight
                            color: screen.ink
                        }
                    }
                    ChakraDetailCard {
                        visible: readingState.wrapsWave && readingState.selectedDimension >= 0 && readingState.selectedChakra.name !== undefined
                        width: parent.width
                        chakra: readingState.selectedChakra
                        onClose: readingState.clearSelection()
                    }
                    Text {
                        objectName: "detailAnalysisRestText"
                        visible: readingState.wrapsWave && text !== ""
                        width: parent.width
                        text: analysisColumn.wrap.rest ?? ""
                        wrapMode: Text.Wrap
                        font: analysisColumn.bodyFont
                        lineHeight: analysisColumn.bodyLineHeight
                        color: screen.ink
                        maximumLineCount: readingState.analysisExpanded || analysisColumn.wrap.stacked ? 100000 : 5
                        elide: Text.ElideRight
                    }
                    ReadMore {
                        objectName: "detailAnalysisToggle"
                        visible: readingState.wrapsWave && (analysisColumn.wrap.truncated || readingState.analysisExpanded)
                        expanded: readingState.analysisExpanded
                        onTapped: readingState.analysisExpanded = !readingState.analysisExpanded
                    }
                }
            }

            // What the entry suggests doing next.
            Column {
                id: movesSection
                objectName: "detailAnalysisMoves"
                visible: readingState.moves.length > 0
                width: parent.width
                spacing: 10
                Row {
                    spacing: 8
                    height: 26
                    Text {
                        objectName: "detailAnalysisMovesTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: readingState.movesTitle
                        font.pixelSize: 16; font.weight: Font.Bold
                        color: screen.ink
                    }
                    Rectangle {
                        objectName: "detailAnalysisMadePill"
                        visible: readingState.madePill !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        width: madeRow.implicitWidth + 14; height: 22; radius: 11
                        color: Qt.rgba(0.204, 0.78, 0.349, 0.16)
                        Row {
                            id: madeRow
                            anchors.centerIn: parent
                            spacing: 3
                            MaterialIcon { name: "check"; size: 13; color: "#34C759"; anchors.verticalCenter: parent.verticalCenter }
                            Text { text: readingState.madePill; font.pixelSize: 12; font.weight: Font.DemiBold; color: "#34C759"; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                }
                Loader {
                    width: parent.width
                    active: readingState.moves.length === 1
                    visible: active
                    sourceComponent: MoveCard { width: movesSection.width; move: readingState.moves[0]; maxLines: 20 }
                }
                // Pages of 88 % of the width: the next card peeks in from the right.
                Flickable {
                    id: pager
                    objectName: "detailAnalysisMovesPager"
                    readonly property real pageWidth: width * 0.88
                    readonly property int count: readingState.moves.length
                    visible: count > 1
                    width: parent.width
                    height: visible ? pagerRow.height + 8 : 0
                    contentWidth: pagerRow.width
                    contentHeight: height
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    function goTo(page) {
                        const p = Math.max(0, Math.min(count - 1, page))
                        readingState.movesPage = p
                        snap.to = Math.max(0, Math.min(p * pageWidth, contentWidth - width))
                        snap.restart()
                    }
                    onMovementEnded: goTo(Math.round(contentX / pageWidth))
                    NumberAnimation { id: snap; target: pager; property: "contentX"; duration: 220; easing.type: Easing.OutCubic }
                    Row {
                        id: pagerRow
                        y: 4
                        spacing: 10
                        Repeater {
                            model: pager.visible ? readingState.moves : []
                            MoveCard {
                                required property var modelData
                                width: pager.pageWidth - 10
                                move: modelData
                            }
                        }
                    }
                }
                Row {
                    visible: readingState.moves.length > 1
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    Repeater {
                        model: readingState.moves.length > 1 ? readingState.moves : []
                        Rectangle {
                            required property var modelData
                            required property int index
                            readonly property bool current: index === readingState.movesPage
                            readonly property color base: modelData.status === "done" ? "#34C759" : screen.ink
                            width: current ? 18 : 6; height: 6; radius: 3
                            color: Qt.rgba(base.r, base.g, base.b, modelData.status === "done" ? 1 : (current ? 0.85 : 0.22))
                            Behavior on width { NumberAnimation { duration: 220 } }
                            Behavior on color { ColorAnimation { duration: 220 } }
                        }
                    }
                }
            }

            // The recording of a recorded entry.
            GlassCard {
                objectName: "detailAnalysisAudio"
                visible: readingState.recorded && readingState.audio !== ""
                width: parent.width
                radius: 16
                padding: 12
                Loader {
                    width: content.width - 24
                    active: readingState.recorded && readingState.audio !== ""
                    sourceComponent: AudioPlayerWidget { audioUrl: readingState.audio }
                }
            }

            Loader {
                id: actions
                objectName: "detailAnalysisActions"
                width: parent.width
                sourceComponent: screen.entryActions ? screen.entryActions : defaultActions
            }
        }
    }

    // Translucent top bar: back, the Journal / Feed switch, the inner-space button.
    Rectangle {
        id: topBar
        objectName: "detailAnalysisTopBar"
        width: parent.width
        height: 56
        color: Qt.rgba(AppThemeService.solidBackgroundColor.r, AppThemeService.solidBackgroundColor.g,
                       AppThemeService.solidBackgroundColor.b, 0.95)
        MaterialIcon {
            objectName: "detailAnalysisBack"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow_back"
            size: 24
            color: screen.ink
            ZqPressArea { name: "Back"; anchors.fill: parent; anchors.margins: -8; onClicked: readingState.back() }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 180
            height: 34
            radius: 17
            color: Qt.rgba(screen.muted.r, screen.muted.g, screen.muted.b, 0.14)
            Row {
                anchors.fill: parent
                anchors.margins: 3
                Rectangle {
                    width: parent.width / 2
                    height: parent.height
                    radius: height / 2
                    color: screen.accent
                    Text { anchors.centerIn: parent; text: "Journal"; font.pixelSize: 13; font.weight: Font.DemiBold; color: "white" }
                }
                Item {
                    objectName: "detailAnalysisFeed"
                    width: parent.width / 2
                    height: parent.height
                    Text { anchors.centerIn: parent; text: "Feed"; font.pixelSize: 13; font.weight: Font.DemiBold; color: screen.muted }
                    ZqPressArea { name: "Feed"; anchors.fill: parent; onClicked: readingState.openFeed() }
                }
            }
        }
        MaterialIcon {
            objectName: "detailAnalysisInnerSpace"
            visible: readingState.showInnerSpace
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "science"
            size: 22
            color: screen.ink
            ZqPressArea {
                name: "Your Inner Space"
                id: flask
                anchors.fill: parent
                anchors.margins: -8
                hoverEnabled: true
                onClicked: innerSpace.active = true
            }
            Rectangle {
                visible: flask.containsMouse
                anchors.right: parent.right
                anchors.top: parent.bottom
                anchors.topMargin: 8
                width: tip.implicitWidth + 16
                height: 26
                radius: 6
                color: AppThemeService.cardColorElevated
                Text { id: tip; anchors.centerIn: parent; text: "Your Inner Space"; font.pixelSize: 12; color: screen.ink }
            }
        }
    }

    FloatingAIAssistantButton {
        objectName: "detailAnalysisAssistant"
        tapAction: () => readingState.tour ? readingState.openOnboardingChat() : readingState.openChat()
        topInset: topBar.height
        showcaseKey: readingTour.step === "aiAssistantShowcaseKey" ? readingTour.step : ""
        showcaseDescription: showcaseKey !== "" ? readingTour.description : ""
        onShowcaseTapped: readingTour.targetTapped("aiAssistantShowcaseKey")
    }

    // The first-run tour's card and moves steps; the assistant button draws its own.
    JournalTourOverlay {
        id: tourHost
        objectName: "detailAnalysisTourHost"
        z: 50
        tour: readingTour
        stepTargets: ({ analysisBoxShowcaseKey: analysisCard, movesShowcaseKey: movesSection })
        onTargetTapped: (step) => readingTour.targetTapped(step)
        onTargetChanged: {
            // Bring the step into view under the top bar.
            if (!tourHost.target) return
            const y = tourHost.target.mapToItem(content, 0, 0).y + content.y
            page.contentY = Math.max(0, Math.min(page.contentHeight - page.height, y - topBar.height - 24))
            tourHost.measure()
        }
    }
    Component.onCompleted: Qt.callLater(readingTour.afterFirstFrame)

    Loader {
        id: innerSpace
        objectName: "detailAnalysisInnerSpaceHost"
        anchors.fill: parent
        active: false
        z: 100
        sourceComponent: InnerUniverseDialog {
            chakras: readingState.chakras
            onClosed: innerSpace.active = false
        }
    }

    // The picture on a 90 % black backdrop, to pan and zoom (0.5 to 3 times).
    Rectangle {
        id: fullscreen
        objectName: "detailAnalysisFullscreen"
        property bool open: false
        visible: open
        anchors.fill: parent
        z: 200
        color: Qt.rgba(0, 0, 0, 0.9)
        // The keyboard goes to Close while the picture is open and back to its opener after;
        // Escape closes, + and - zoom, as the wheel does.
        onOpenChanged: open ? closeArea.forceActiveFocus() : fullscreenOpener.forceActiveFocus()
        Keys.onEscapePressed: open = false
        Keys.onPressed: event => {
            const zoom = event.key === Qt.Key_Plus || event.key === Qt.Key_Equal ? 1.1 : event.key === Qt.Key_Minus ? 1 / 1.1 : 0
            if (!zoom) return
            big.scale = Math.max(0.5, Math.min(3, big.scale * zoom))
            event.accepted = true
        }
        // The dark backdrop closes the picture; the close button is the control.
        MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: fullscreen.open = false }
        Image {
            id: big
            objectName: "detailAnalysisBigPicture"
            anchors.centerIn: parent
            width: parent.width - 40
            height: parent.height - 40
            source: fullscreen.open ? readingState.picture : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            MouseArea {
                // Pans and zooms the picture with the pointer: not a control of its own.
                Accessible.ignored: true
                anchors.fill: parent
                drag.target: big
                onWheel: wheel => big.scale = Math.max(0.5, Math.min(3, big.scale * (wheel.angleDelta.y > 0 ? 1.1 : 1 / 1.1)))
            }
        }
        MaterialIcon { anchors.centerIn: parent; visible: big.status === Image.Error; name: "error_outline"; size: 40; color: "white" }
        MaterialIcon {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            name: "close"
            size: 28
            color: "white"
            ZqPressArea { id: closeArea; objectName: "detailAnalysisClosePicture"; name: "Close"; anchors.fill: parent; anchors.margins: -8; onClicked: fullscreen.open = false }
        }
    }
}
