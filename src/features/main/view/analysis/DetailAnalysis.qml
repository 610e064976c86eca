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
    signal editRequested(string entryId)
    signal deleteRequested(string entryId)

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

    ThemedBackground {}

    component Pill: Rectangle {
        id: pill
        property string label
        property color ink: screen.accent
        signal tapped()
        width: pillText.implicitWidth + 20
        height: 26
        radius: 13
        color: Qt.rgba(ink.r, ink.g, ink.b, 0.14)
        Text { id: pillText; anchors.centerIn: parent; text: pill.label; font.pixelSize: 12; font.weight: Font.DemiBold; color: pill.ink }
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: pill.tapped() }
    }

    component ReadMore: Pill {
        required property bool expanded
        label: expanded ? "Read Less" : "Read More"
    }

    component ActionShell: Rectangle {
        id: shell
        property string label
        property string icon
        property color ink: screen.ink
        signal tapped()
        height: 44
        radius: 10
        color: area.pressed ? Qt.rgba(ink.r, ink.g, ink.b, 0.12) : "transparent"
        Row {
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon { name: shell.icon; size: 18; color: shell.ink; anchors.verticalCenter: parent.verticalCenter }
            Text { text: shell.label; font.pixelSize: 14; font.weight: Font.DemiBold; color: shell.ink; anchors.verticalCenter: parent.verticalCenter }
        }
        MouseArea { id: area; anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: shell.tapped() }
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
                onTapped: screen.editRequested(readingState.entryId)
            }
            ActionShell {
                objectName: "detailAnalysisDelete"
                width: parent.width / 2
                label: "Delete"
                icon: "delete_outline"
                ink: AppThemeService.dangerColor
                onTapped: screen.deleteRequested(readingState.entryId)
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
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: fullscreen.open = true }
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
            MouseArea { anchors.fill: parent; anchors.margins: -8; cursorShape: Qt.PointingHandCursor; onClicked: readingState.back() }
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
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: readingState.openFeed() }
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
            MouseArea {
                id: flask
                anchors.fill: parent
                anchors.margins: -8
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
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
        tapAction: () => readingState.openChat()
        topInset: topBar.height
    }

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
        MouseArea { anchors.fill: parent; onClicked: fullscreen.open = false }
        Image {
            id: big
            anchors.centerIn: parent
            width: parent.width - 40
            height: parent.height - 40
            source: fullscreen.open ? readingState.picture : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            MouseArea {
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
            MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: fullscreen.open = false }
        }
    }
}
