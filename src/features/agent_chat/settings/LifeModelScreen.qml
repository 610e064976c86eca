import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// "What I know about you": the model of the person's life the server rewrites each night.
Rectangle {
    id: root
    objectName: "life_model_screen"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Life Model"
    color: AppThemeService.scaffoldBackground

    LifeModelScreenState {
        id: life
        Component.onCompleted: load()
        onMessage: (text) => AppToasts.error(text)
    }

    ZqIconButton {
        objectName: "life_model_back"
        x: 12
        y: 12
        icon: "arrow_back"
        tooltip: "Back"
        action: () => Navigation.back()
    }

    ZqSpinner {
        visible: life.loading
        anchors.centerIn: parent
        width: 28
        height: 28
        color: AppThemeService.accentColor
    }
    Text {
        objectName: "life_model_error"
        visible: !life.loading && life.error !== ""
        anchors.centerIn: parent
        text: life.error
        font.pixelSize: 14
        color: AppThemeService.textSecondary
    }
    Column {
        objectName: "life_model_empty"
        visible: !life.loading && life.error === "" && life.empty
        anchors.centerIn: parent
        width: Math.min(root.width - 64, 440)
        spacing: 14
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "nightlight_round"
            size: 44
            color: AppThemeService.accentColor
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "I haven't had my first night of learning yet.\nJournal today — I consolidate what I learn about you while you sleep."
            font.pixelSize: 15
            lineHeight: 1.35
            color: AppThemeService.textPrimary
        }
    }

    // A section's heading: small capitals, letter-spaced.
    component SectionTitle: Text {
        Layout.topMargin: 14
        font.pixelSize: 11
        font.weight: Font.Bold
        font.letterSpacing: 1.2
        font.capitalization: Font.AllUppercase
        color: AppThemeService.textSecondary
    }
    component ModelCard: Rectangle {
        default property alias content: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 24
        radius: 16
        color: AppThemeService.cardColor
        border.color: AppThemeService.cardBorderColor
        ColumnLayout { id: inner; x: 14; y: 12; width: parent.width - 28; spacing: 4 }
        // Beside the column, not in it: shown on the cards that take the keyboard.
        ZqFocusRing { targetRadius: 16 }
    }
    component BodyText: Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 13
        lineHeight: 1.3
        color: AppThemeService.textPrimary
    }

    Flickable {
        objectName: "life_model_page"
        visible: !life.loading && life.error === "" && !life.empty
        anchors.fill: parent
        anchors.topMargin: 60
        contentHeight: page.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ZqScrollBar {}
        ColumnLayout {
            id: page
            x: (parent.width - width) / 2
            width: Math.min(root.width - 40, 720)
            spacing: 10
            Text { text: "What I know about you"; font.pixelSize: 26; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Text { objectName: "life_model_subtitle"; text: life.subtitle; font.pixelSize: 13; color: AppThemeService.textSecondary }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 10
                Repeater {
                    model: life.counts
                    delegate: ColumnLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 0
                        Text { Layout.alignment: Qt.AlignHCenter; text: modelData.number; font.pixelSize: 22; font.weight: Font.Bold; color: AppThemeService.textPrimary }
                        Text { Layout.alignment: Qt.AlignHCenter; text: modelData.label; font.pixelSize: 12; color: AppThemeService.textSecondary }
                    }
                }
            }

            SectionTitle { visible: life.identity !== ""; text: "Who you are to me" }
            ModelCard { visible: life.identity !== ""; BodyText { text: life.identity } }

            SectionTitle { visible: life.areas.length > 0; text: "Your life right now" }
            Repeater {
                model: life.areas
                delegate: ModelCard {
                    id: area
                    required property var modelData
                    readonly property string trend: modelData.trend
                    readonly property color trendColor: trend === "rising" ? AppThemeService.successColor
                                                       : trend === "strained" ? AppThemeService.warningColor : AppThemeService.textSecondary
                    RowLayout {
                        Layout.fillWidth: true
                        BodyText { text: area.modelData.label; font.weight: Font.Bold }
                        Row {
                            visible: area.trend !== ""
                            spacing: 4
                            MaterialIcon {
                                name: area.trend === "rising" ? "trending_up" : area.trend === "strained" ? "trending_down" : "trending_flat"
                                size: 16
                                color: area.trendColor
                            }
                            Text { text: area.trend; font.pixelSize: 12; color: area.trendColor }
                        }
                    }
                    BodyText { text: area.modelData.summary; color: AppThemeService.textSecondary }
                }
            }

            SectionTitle { visible: life.people.length > 0; text: "Your people" }
            Repeater {
                model: life.people
                delegate: ModelCard {
                    id: person
                    required property var modelData
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Rectangle {
                            Layout.alignment: Qt.AlignTop
                            width: 32; height: 32; radius: 16
                            color: Qt.alpha(AppThemeService.accentColor, 0.18)
                            Text { anchors.centerIn: parent; text: person.modelData.initial; font.pixelSize: 14; font.weight: Font.Bold; color: AppThemeService.accentColor }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            BodyText { text: person.modelData.heading; font.weight: Font.Bold }
                            BodyText { text: person.modelData.dynamic; color: AppThemeService.textSecondary }
                            BodyText { visible: person.modelData.story !== ""; text: person.modelData.story; font.italic: true; color: AppThemeService.textSecondary }
                        }
                    }
                }
            }

            SectionTitle { visible: life.threads.length > 0; text: "Storylines I'm following" }
            Repeater {
                model: life.threads
                delegate: ModelCard {
                    id: storyline
                    required property var modelData
                    RowLayout {
                        Layout.fillWidth: true
                        BodyText { text: storyline.modelData.title; font.weight: Font.Bold }
                        Rectangle {
                            visible: storyline.modelData.status !== ""
                            implicitWidth: statusText.implicitWidth + 16
                            implicitHeight: statusText.implicitHeight + 6
                            radius: height / 2
                            color: Qt.alpha(AppThemeService.accentColor, storyline.modelData.status === "active" ? 0.28 : 0.1)
                            Text { id: statusText; anchors.centerIn: parent; text: storyline.modelData.status; font.pixelSize: 11; color: AppThemeService.accentColor }
                        }
                    }
                    BodyText { text: storyline.modelData.arc; color: AppThemeService.textSecondary }
                    BodyText { visible: storyline.modelData.feeling !== ""; text: "feels: " + storyline.modelData.feeling; font.italic: true; color: AppThemeService.textSecondary }
                }
            }

            SectionTitle { visible: life.truths.length > 0; text: "What I hold true (tap to edit)" }
            Repeater {
                model: life.truths
                delegate: ModelCard {
                    id: truth
                    // The card is the control (its column lays out what it shows).
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "Edit: " + truth.modelData.text
                    Accessible.focusable: true
                    Accessible.onPressAction: editDialog.ask(truth.modelData.text)
                    Keys.onReturnPressed: editDialog.ask(truth.modelData.text)
                    Keys.onSpacePressed: editDialog.ask(truth.modelData.text)
                    required property var modelData
                    objectName: "life_model_truth"
                    RowLayout {
                        Layout.fillWidth: true
                        AgentTag { text: truth.modelData.kind; accent: true }
                        BodyText { text: truth.modelData.text }
                        MaterialIcon { name: "edit"; size: 16; color: AppThemeService.textSecondary }
                    }
                    TapHandler { onTapped: editDialog.ask(truth.modelData.text) }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }

            SectionTitle { visible: life.insights.length > 0; text: "Patterns I've noticed" }
            Repeater {
                model: life.insights
                delegate: ModelCard {
                    id: insight
                    required property string modelData
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        MaterialIcon { Layout.alignment: Qt.AlignTop; name: "auto_awesome"; size: 16; color: AppThemeService.accentColor }
                        BodyText { text: insight.modelData }
                    }
                }
            }

            SectionTitle { visible: life.memories.length > 0; text: "Moments I'm holding" }
            Repeater {
                model: life.memories
                delegate: ModelCard {
                    id: moment
                    required property var modelData
                    BodyText { text: moment.modelData.text }
                    BodyText { visible: moment.modelData.line !== ""; text: moment.modelData.line; font.pixelSize: 12; color: AppThemeService.textSecondary }
                }
            }

            SectionTitle { visible: life.questions.length > 0; text: "Things I want to ask you" }
            Repeater {
                model: life.questions
                delegate: ModelCard {
                    id: question
                    // The card is the control (its column lays out what it shows).
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "Answer: " + question.modelData
                    Accessible.focusable: true
                    Accessible.onPressAction: life.answerQuestion(question.modelData)
                    Keys.onReturnPressed: life.answerQuestion(question.modelData)
                    Keys.onSpacePressed: life.answerQuestion(question.modelData)
                    required property string modelData
                    objectName: "life_model_question"
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        MaterialIcon { name: "help_outline"; size: 16; color: AppThemeService.accentColor }
                        BodyText { text: question.modelData }
                        Text { text: "Answer"; font.pixelSize: 12; font.weight: Font.DemiBold; color: AppThemeService.accentColor }
                    }
                    TapHandler { onTapped: life.answerQuestion(question.modelData) }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }

            Text {
                Layout.fillWidth: true
                Layout.topMargin: 18
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "This model rewrites itself every night while you sleep — the longer we live together, the sharper it gets. Correct anything above and I'll carry it forward."
                font.pixelSize: 12
                font.italic: true
                color: AppThemeService.textSecondary
            }
        }
    }

    Popup {
        id: editDialog
        PopupNode { popup: editDialog; name: "Edit what I hold true" }
        focus: true
        property string original
        function ask(text) { original = text; field.text = text; open() }
        parent: Overlay.overlay
        modal: true
        dim: true
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: 440
        padding: 18
        background: Rectangle { color: AppThemeService.sheetBackground; radius: 14 }
        onOpened: field.forceActiveFocus()
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Text { text: "Edit what I hold true"; font.pixelSize: 16; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            AppTextArea { id: field; Layout.fillWidth: true; Layout.preferredHeight: 96 }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton {
                    label: "Forget this"
                    tint: AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
                    action: () => { life.forgetTruth(editDialog.original); editDialog.close() }
                }
                AgentCardTextButton {
                    label: "Discuss"
                    action: () => { editDialog.close(); life.discussTruth(editDialog.original) }
                }
                AgentCardTextButton {
                    label: "Save"
                    primary: true
                    action: () => { life.saveTruth(editDialog.original, field.text); editDialog.close() }
                }
            }
        }
    }
}
