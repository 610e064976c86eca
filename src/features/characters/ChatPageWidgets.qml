import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The home hub: the public/private switch, a pager of scenes, a row of characters and the
// agent input over the bottom bar. What shows is decided by ChatPageWidgetsState.
Item {
    id: hub
    objectName: "chatPageWidgets"
    property var arguments: ({})
    // Opened over another destination's page: the title bar names the hub after its bar button.
    readonly property string breadcrumb: "Story Chats"
    // Stories live with the characters and scenes, under the dashboard.
    readonly property string breadcrumbParent: "dashboard"
    readonly property color ink: AppThemeService.isLightMode ? "#1A1A1A" : "#FFFFFF"
    readonly property color accent: AppThemeService.accentColor
    // The first scene card, which the new-scene tour highlights.
    property Item firstSceneCard: null

    ChatPageWidgetsState {
        id: hubState
        objectName: "chatPageState"
        onRestorePage: (page) => Qt.callLater(() => { if (page < pager.count) pager.currentIndex = page })
    }
    Component.onCompleted: hubState.start(hub.arguments)

    ThemedBackground {}

    // The bar: inbox on the left, the mode switch in the middle, create and settings on the right.
    Item {
        id: appBar
        width: parent.width
        height: 64
        ZqHoverable {
            accessibleName: "Chat history"
            objectName: "hubHistory"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40; radius: 20
            action: () => Navigation.push("/messages")
            MaterialIcon { anchors.centerIn: parent; name: "history"; size: 22; color: hub.ink }
        }
        Rectangle {
            id: modeSwitch
            objectName: "hubModeSwitch"
            anchors.centerIn: parent
            width: 220; height: 40; radius: 20
            color: AppThemeService.isLightMode ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.08)
            border.color: AppThemeService.isLightMode ? Qt.rgba(0, 0, 0, 0.10) : Qt.rgba(1, 1, 1, 0.14)
            Repeater {
                model: [{ label: "Public", icon: "public", isPublic: true }, { label: "Private", icon: "lock", isPublic: false }]
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    readonly property bool current: hubState.isPublicMode === modelData.isPublic
                    objectName: modelData.isPublic ? "hubModePublic" : "hubModePrivate"
                    x: 3 + index * (modeSwitch.width - 6) / 2
                    y: 3
                    width: (modeSwitch.width - 6) / 2
                    height: modeSwitch.height - 6
                    radius: height / 2
                    color: current ? hub.accent : "transparent"
                    Behavior on color { ColorAnimation { duration: 300 } }
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        MaterialIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: modelData.icon; size: 16
                            color: parent.parent.current ? "#FFFFFF" : "#9E9E9E"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: parent.parent.current ? "#FFFFFF" : "#9E9E9E"
                        }
                    }
                    ZqPressArea {
                        name: modelData.label
                        // One of two: a screen reader says which is chosen.
                        role: Accessible.RadioButton
                        checkable: true
                        checked: parent.current
                        anchors.fill: parent
                        onClicked: hubState.selectMode(modelData.isPublic)
                    }
                }
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            ZqHoverable {
                accessibleName: "Create"
                objectName: "hubCreate"
                width: 40; height: 40; radius: 20
                action: () => hubState.openCreateMenu()
                MaterialIcon { anchors.centerIn: parent; name: "add"; size: 24; color: hub.ink }
            }
            ZqHoverable {
                accessibleName: "Settings"
                objectName: "hubSettings"
                width: 40; height: 40; radius: 20
                action: () => Navigation.push("/settings")
                MaterialIcon { anchors.centerIn: parent; name: "settings"; size: 22; color: hub.ink }
            }
        }
    }

    Column {
        id: content
        anchors.top: appBar.bottom
        anchors.bottom: inputBar.top
        // The character cards fill their row: without a margin they stood on the composer.
        anchors.bottomMargin: ZqDtSpacing.md
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 1100)
        spacing: 12

        // The scenes: a pager of cards, 0.93 of the width each, with arrows over the edges.
        Item {
            id: sceneSection
            objectName: "hubScenes"
            width: parent.width
            height: content.height - characterSection.height - content.spacing

            Column {
                objectName: "hubScenesEmpty"
                anchors.centerIn: parent
                visible: pager.count === 0
                spacing: 12
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: hubState.isLoadingScenarios
                    running: visible
                    palette.dark: hub.accent
                }
                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !hubState.isLoadingScenarios
                    name: "movie"; size: 56; color: AppThemeService.textHint
                }
                Text {
                    objectName: "hubScenesEmptyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !hubState.isLoadingScenarios
                    text: "Create Your Scenes to Start"
                    font.pixelSize: 16
                    color: AppThemeService.textSecondary
                }
            }

            ListView {
                id: pager
                objectName: "hubScenePager"
                anchors.fill: parent
                visible: count > 0
                orientation: ListView.Horizontal
                snapMode: ListView.SnapOneItem
                highlightRangeMode: ListView.StrictlyEnforceRange
                preferredHighlightBegin: width * 0.035
                preferredHighlightEnd: width * 0.965
                highlightMoveDuration: 300
                clip: true
                model: hubState.scenarios
                onCurrentIndexChanged: hubState.scenarioPageChanged(currentIndex)
                delegate: Item {
                    required property var modelData
                    required property int index
                    width: pager.width * 0.93
                    height: pager.height
                    ScenarioCardWidget {
                        id: sceneCard
                        anchors.fill: parent
                        anchors.margins: 6
                        state: modelData
                        // While the tour shows, only its own tap opens the first scene.
                        tappable: !(hubState.tour.step === "newScenarioShowcaseKey" && index === 0)
                        onTapped: hubState.openScenario(index)
                        Component.onCompleted: if (index === 0) hub.firstSceneCard = sceneCard
                        Component.onDestruction: if (hub.firstSceneCard === sceneCard) hub.firstSceneCard = null
                    }
                }
            }

            Repeater {
                model: pager.count > 1 ? [true, false] : []
                delegate: ZqHoverable {
                    accessibleName: modelData ? "Previous scene" : "Next scene"
                    required property bool modelData
                    objectName: modelData ? "hubSceneLeft" : "hubSceneRight"
                    x: modelData ? 8 : sceneSection.width - width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40; height: 40; radius: 20
                    action: () => {
                        const target = hubState.arrowTarget(pager.currentIndex, pager.count, modelData)
                        if (target >= 0) pager.currentIndex = target
                    }
                    Rectangle { anchors.fill: parent; radius: 20; color: Qt.rgba(0, 0, 0, 0.45) }
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: modelData ? "chevron_left" : "chevron_right"; size: 26; color: "#FFFFFF"
                    }
                }
            }
        }

        // The characters: one row of cards, the next page near its end.
        Item {
            id: characterSection
            objectName: "hubCharacters"
            width: parent.width
            height: 132

            Item {
                anchors.fill: parent
                visible: hubState.isLoadingCharacters || row.count === 0
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: hubState.isLoadingCharacters
                    running: visible
                    palette.dark: hub.accent
                }
                Text {
                    objectName: "hubCharactersEmptyText"
                    anchors.centerIn: parent
                    visible: !hubState.isLoadingCharacters
                    text: "Your characters will appear here"
                    font.pixelSize: 15
                    color: AppThemeService.textSecondary
                }
            }

            ListView {
                id: row
                objectName: "hubCharacterRow"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                visible: !hubState.isLoadingCharacters && count > 0
                orientation: ListView.Horizontal
                spacing: 12
                clip: true
                model: hubState.characters
                onMovementEnded: hubState.characterScrollEnded(contentX - originX, Math.max(0, contentWidth - width))
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "hubCharacter_" + modelData.id
                    width: 340
                    height: row.height
                    radius: 16
                    color: AppThemeService.isLightMode ? Qt.rgba(1, 1, 1, 0.85) : Qt.rgba(0.08, 0.08, 0.10, 0.85)
                    border.width: modelData.featured ? 2 : 1
                    border.color: modelData.featured ? "#9C27B0" : Qt.rgba(0.6, 0.6, 0.6, 0.35)
                    // Featured characters glow purple.
                    Rectangle {
                        z: -1
                        visible: modelData.featured
                        anchors.fill: parent
                        anchors.margins: -4
                        radius: parent.radius + 4
                        color: "transparent"
                        border.width: 4
                        border.color: Qt.rgba(0.61, 0.15, 0.69, 0.35)
                    }
                    Rectangle {
                        id: pictureBox
                        x: 8; y: 8
                        width: 96; height: parent.height - 16
                        radius: 12
                        clip: true
                        color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
                        Image {
                            id: picture
                            anchors.fill: parent
                            source: modelData.imageUrl
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            visible: status === Image.Ready
                        }
                        StoryLogoFallback {
                            objectName: "hubCharacterLogo_" + modelData.id
                            anchors.fill: parent
                            anchors.margins: 18
                            visible: picture.status !== Image.Ready
                        }
                    }
                    Column {
                        anchors.left: pictureBox.right
                        anchors.leftMargin: 10
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Rectangle {
                            width: badge.implicitWidth + 12; height: 18; radius: 9
                            color: Qt.rgba(0.61, 0.15, 0.69, 0.18)
                            Text { id: badge; anchors.centerIn: parent; text: "CHARACTER"; font.pixelSize: 10; font.bold: true; color: "#B388FF" }
                        }
                        Text {
                            width: parent.width
                            text: modelData.name
                            elide: Text.ElideRight
                            font.pixelSize: 15; font.bold: true
                            color: hub.ink
                        }
                        Text {
                            width: parent.width
                            text: modelData.tagline
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: AppThemeService.textSecondary
                        }
                        Rectangle {
                            width: parent.width
                            height: greeting.implicitHeight + 8
                            radius: 8
                            visible: modelData.greeting !== ""
                            color: AppThemeService.isLightMode ? Qt.rgba(0, 0, 0, 0.04) : Qt.rgba(1, 1, 1, 0.06)
                            Text {
                                id: greeting
                                anchors.fill: parent
                                anchors.margins: 4
                                text: modelData.greeting
                                font.pixelSize: 11; font.italic: true
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: AppThemeService.textSecondary
                            }
                        }
                    }
                    ZqPressArea {
                        name: modelData.name
                        anchors.fill: parent
                        onClicked: hubState.openCharacter(index)
                    }
                }
            }
        }
    }

    // The agent input: read only; a tap on it or on its button opens the agent chat.
    Column {
        id: inputBar
        anchors.bottom: parent.bottom
        width: parent.width
        Rectangle {
            objectName: "hubComposer"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 24, 1100)
            height: 56
            radius: 28
            color: AppThemeService.isLightMode ? Qt.rgba(1, 1, 1, 0.9) : Qt.rgba(0.1, 0.1, 0.12, 0.9)
            border.color: AppThemeService.isLightMode ? Qt.rgba(0, 0, 0, 0.10) : Qt.rgba(1, 1, 1, 0.14)
            AppTextField {
                objectName: "hubAgentInput"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: searchButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                readOnly: true
                // Only a look: its press area and the search button take the keyboard.
                activeFocusOnTab: false
                Accessible.ignored: true
                placeholderText: "Ask anything.."
                // A pointer handler also sees taps meant for a sheet over the page: only without one.
                ZqPressArea { anchors.fill: parent; name: "Ask anything"; enabled: Navigation.modals.count === 0; onClicked: hubState.openSearchAgent() }
            }
            ZqHoverable {
                id: searchButton
                accessibleName: "Search with the agent"
                objectName: "hubAgentSearch"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 40; height: 40; radius: 20
                action: () => hubState.openSearchAgent()
                MaterialIcon { anchors.centerIn: parent; name: "search"; size: 22; color: hub.ink }
            }
        }
        Item { width: 1; height: 8 }
        CommonBottomNavBar {
            id: bottomBar
            width: parent.width
            // The rail already leads everywhere this bar does (its "Dashboard" would open a second
            // Explore), so it shows only for the tour step that points at its journal button.
            // An on-screen keyboard covers the bottom: the bar makes way for it.
            visible: hubState.tour.step === hubState.journalShowcaseKey && !Qt.inputMethod.visible
            height: visible ? implicitHeight : 0
            current: "home"
            // The journal button carries the key only while its tour step shows.
            showcaseKey: hubState.tour.step === hubState.journalShowcaseKey ? hubState.journalShowcaseKey : ""
            onShowcaseTapped: hubState.completeJournalShowcase()
        }
    }

    JournalTourOverlay {
        objectName: "hubTour"
        tour: hubState.tour
        stepTargets: ({ "newScenarioShowcaseKey": hub.firstSceneCard, "journalShowcaseKey": bottomBar.showcaseTarget })
        stepNames: ({ "journalShowcaseKey": "Journal: write your first entry" })
        onTargetTapped: (step) => hubState.tourTargetTapped(step)
    }
}
