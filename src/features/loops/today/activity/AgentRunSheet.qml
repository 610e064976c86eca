import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Quarnhold

// One card's agent run while it happens: the status, the plan, who is working on its steps,
// the question it asks, and Stop. Follows the card live; closes when the card is gone.
Basic.Popup {
    id: sheet
    objectName: "agentRunSheet"
    focus: true
    property Item page: parent
    PopupNode { popup: sheet; name: run.title }

    function openOn(cardId) {
        run.cardId = ""
        run.cardId = cardId
        answerField.text = ""
        changeField.text = ""
        open()
    }

    AgentRunSheetState {
        id: run
        onVanished: sheet.close()
        onCloseRequested: sheet.close()
        // The parent's sheet opens over this one; closing it comes back here.
        onParentRequested: (cardId) => {
            if (!parentSheet.item) parentSheet.setSource(Qt.resolvedUrl("AgentRunSheet.qml"), { page: sheet.page, parent: sheet.parent })
            if (parentSheet.item) parentSheet.item.openOn(cardId)
        }
    }
    Loader { id: parentSheet }

    readonly property bool dark: !AppThemeService.isLightMode
    function toneColor(tone) {
        if (tone === "failed" || tone === "bad") return dark ? "#F87171" : "#C0392B"
        if (tone === "ok") return dark ? "#4ADE80" : "#157347"
        if (tone === "user" || tone === "working") return ZqDtColors.accent
        if (tone === "info") return dark ? Qt.rgba(1, 1, 1, 0.7) : "#6B6B6B"
        return dark ? "#9B9B9B" : "#78787F"
    }
    readonly property color quietInk: dark ? Qt.rgba(1, 1, 1, 0.7) : "#6B6B6B"

    modal: true
    dim: true
    anchors.centerIn: parent
    width: Math.min((page ? page.width : 600) - 32, 560)
    height: Math.min(column.implicitHeight + 2 * padding, (page ? page.height : 800) * 0.82)
    padding: 18
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: run.dismissed()
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle { radius: 16; color: ZqDtColors.elevatedBg; border.color: ZqDtColors.border }

    component Quiet: Rectangle {
        property alias text: quietText.text
        property color ink: sheet.quietInk
        Layout.fillWidth: true
        implicitHeight: quietText.implicitHeight + 20
        radius: 12
        color: ZqDtColors.panelBg
        Text {
            id: quietText
            x: 12; y: 10
            width: parent.width - 24
            wrapMode: Text.WordWrap
            color: parent.ink
            font: ZqDtText.body.font
            lineHeight: 1.35
        }
    }
    component SectionLabel: Text {
        color: sheet.quietInk
        font: ZqDtText.label.font
        Layout.topMargin: 8
    }

    contentItem: ColumnLayout {
        id: column
        spacing: 8

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            ActivityFace {
                Layout.alignment: Qt.AlignTop
                face: (AssigneeFaces.revision, run.face)
                ringColor: ZqDtColors.elevatedBg
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "agentRunTitle"
                    Layout.fillWidth: true
                    text: run.title
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    color: ZqDtColors.textPrimary
                    font.family: ZqDtText.title.family
                    font.pixelSize: 19
                    font.weight: Font.DemiBold
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "agentRunSubtitle"
                    visible: run.subtitle !== ""
                    Layout.fillWidth: true
                    text: run.subtitle
                    color: sheet.quietInk
                    font: ZqDtText.caption.font
                    elide: Text.ElideRight
                }
            }
            ZqIconButton { objectName: "agentRunClose"; icon: "close_rounded"; tooltip: "Close"; action: () => sheet.close() }
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: body.implicitHeight
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ZqScrollBar {}

            ColumnLayout {
                id: body
                width: scroller.width
                spacing: 8

                Repeater {
                    model: run.factLines
                    delegate: Text {
                        required property string modelData
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: modelData
                        color: ZqDtColors.textTertiary
                        font: ZqDtText.caption.font
                    }
                }
                // A series' planned rows: date, title, then its status.
                Repeater {
                    model: run.jobPlan
                    delegate: RowLayout {
                        required property var modelData
                        objectName: modelData.key
                        Layout.fillWidth: true
                        spacing: 8
                        Text { Layout.preferredWidth: 84; text: modelData.date; color: ZqDtColors.textSecondary; font: ZqDtText.caption.font; elide: Text.ElideRight }
                        Text { Layout.fillWidth: true; text: modelData.title; color: ZqDtColors.textPrimary; font: ZqDtText.caption.font; elide: Text.ElideRight }
                        Text { text: modelData.status; color: sheet.toneColor("idle"); font.pixelSize: 12 }
                    }
                }
                Item { visible: run.factLines.length > 0 && run.jobPlan.length > 0; Layout.preferredHeight: 8 }

                RowLayout {
                    objectName: "agentRunWaiting"
                    visible: run.openRequests > 0
                    spacing: 8
                    Rectangle { width: 8; height: 8; radius: 4; color: ZqDtColors.accent }
                    Text { text: "Waiting on you"; color: ZqDtColors.textPrimary; font: ZqDtText.bodyStrong.font }
                    Text { text: run.openRequests; color: ZqDtColors.textTertiary; font: ZqDtText.label.font }
                }

                // One row per further gate the run waits on.
                Repeater {
                    model: run.gates
                    delegate: Rectangle {
                        id: gateRow
                        required property var modelData
                        objectName: "job_gate_" + modelData.questionId
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        implicitHeight: gateCol.implicitHeight + 28
                        radius: 16
                        color: ZqDtColors.elevatedBg
                        border.color: ZqDtColors.border
                        ColumnLayout {
                            id: gateCol
                            x: 14; y: 14
                            width: parent.width - 28
                            spacing: 6
                            Text {
                                Layout.fillWidth: true
                                wrapMode: Text.WordWrap
                                text: gateRow.modelData.headline
                                color: gateRow.modelData.lapsed ? sheet.quietInk : ZqDtColors.textPrimary
                                font.family: ZqDtText.bodyStrong.family
                                font.pixelSize: 17
                                font.weight: Font.DemiBold
                            }
                            Text { visible: gateRow.modelData.line !== ""; text: gateRow.modelData.line; color: sheet.quietInk; font: ZqDtText.caption.font }
                            RowLayout {
                                visible: gateRow.modelData.buttons.length > 0
                                Layout.fillWidth: true
                                Layout.topMargin: 6
                                spacing: 8
                                Repeater {
                                    model: gateRow.modelData.buttons
                                    delegate: Loader {
                                        id: gateButton
                                        required property var modelData
                                        Layout.fillWidth: true
                                        sourceComponent: modelData.decline ? gateDecline : gateAllow
                                        Component {
                                            id: gateDecline
                                            ZqGhostButton {
                                                objectName: "job_gate_" + gateRow.modelData.questionId + "_" + gateButton.modelData.value
                                                label: gateButton.modelData.label
                                                action: run.busy ? null : () => run.answerGate(gateRow.modelData.questionId, gateButton.modelData.value)
                                            }
                                        }
                                        Component {
                                            id: gateAllow
                                            ZqButton {
                                                objectName: "job_gate_" + gateRow.modelData.questionId + "_" + gateButton.modelData.value
                                                label: gateButton.modelData.label
                                                busy: run.busy
                                                action: () => run.answerGate(gateRow.modelData.questionId, gateButton.modelData.value)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                Quiet { objectName: "agentRunLapsed"; visible: run.lapsed; Layout.topMargin: 6; text: "This lapsed without an answer." }

                // The question the run asks.
                Rectangle {
                    objectName: "agentRunQuestion"
                    visible: run.asking
                    Layout.fillWidth: true
                    implicitHeight: ask.implicitHeight + 28
                    radius: 16
                    color: ZqDtColors.elevatedBg
                    border.color: ZqDtColors.border
                    ColumnLayout {
                        id: ask
                        x: 14; y: 14
                        width: parent.width - 28
                        spacing: 10
                        Text {
                            objectName: "job_question"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: run.question
                            color: ZqDtColors.textPrimary
                            font.family: ZqDtText.bodyStrong.family
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                        }
                        // A video question's body scrolls on its own within the box.
                        Flickable {
                            objectName: "job_question_body"
                            visible: run.questionBody !== ""
                            Layout.fillWidth: true
                            Layout.preferredHeight: Math.min(questionBodyText.implicitHeight,
                                                             (sheet.page ? sheet.page.height : 800) * 0.82 - 2 * sheet.padding)
                            contentHeight: questionBodyText.implicitHeight
                            boundsBehavior: Flickable.StopAtBounds
                            clip: true
                            Text {
                                id: questionBodyText
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: run.questionBody
                                color: ZqDtColors.textPrimary
                                font.family: ZqDtText.body.family
                                font.pixelSize: 15
                                lineHeight: 1.45
                            }
                        }
                        Text { visible: run.askedLine !== ""; text: run.askedLine; color: sheet.quietInk; font: ZqDtText.caption.font }
                        Text {
                            objectName: "job_mcp_stop"
                            visible: run.mcpStopNote !== ""
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: run.mcpStopNote
                            color: sheet.quietInk
                            font: ZqDtText.caption.font
                        }
                        // The pictures and clips the question is about.
                        ReviewMediaGrid {
                            objectName: "job_media"
                            visible: run.questionMedia.length > 0
                            Layout.fillWidth: true
                            items: run.questionMedia
                            maxHeight: run.questionMediaHeight((sheet.page ? sheet.page.height : 800) * 0.82 - 2 * sheet.padding)
                            keyPrefix: "job_media"
                        }
                        RowLayout {
                            visible: run.compact
                            Layout.fillWidth: true
                            spacing: 8
                            Item { Layout.fillWidth: run.options.length === 1 }
                            Repeater {
                                model: run.compact ? (run.options.length === 2 ? [1, 0] : [0]) : []
                                delegate: ZqButton {
                                    required property int modelData
                                    readonly property bool carriesOn: modelData === 0 && run.continueFirst
                                    objectName: "job_choice_" + modelData
                                    Layout.fillWidth: run.options.length === 2
                                    label: carriesOn ? run.continueLabel : (run.options[modelData] || "")
                                    busy: run.busy
                                    action: () => carriesOn ? run.continueHere() : run.sendOption(run.options[modelData])
                                }
                            }
                        }
                        Repeater {
                            model: run.compact ? [] : run.options
                            delegate: ZqHoverable {
                                id: tile
                                accessibleName: tile.modelData
                                required property string modelData
                                required property int index
                                readonly property bool chosen: run.picked === modelData && run.answerText.trim() === ""
                                objectName: "job_tile_" + index
                                Layout.fillWidth: true
                                implicitHeight: 48
                                radius: 12
                                selected: chosen
                                clickable: !run.busy
                                action: () => run.pick(modelData)
                                Rectangle {
                                    width: tile.width; height: tile.height; radius: 12
                                    color: tile.chosen ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.16) : ZqDtColors.panelBg
                                    border.color: tile.chosen ? ZqDtColors.accent : ZqDtColors.border
                                    RowLayout {
                                        anchors.fill: parent
                                        anchors.leftMargin: 12
                                        spacing: 10
                                        ZqGlyph { name: tile.chosen ? "radio_button_checked" : "radio_button_unchecked"; size: 22; color: tile.chosen ? ZqDtColors.accent : ZqDtColors.textTertiary }
                                        Text { Layout.fillWidth: true; text: tile.modelData; color: ZqDtColors.textPrimary; font: tile.chosen ? ZqDtText.bodyStrong.font : ZqDtText.body.font; elide: Text.ElideRight }
                                    }
                                }
                            }
                        }
                        AppTextArea {
                            id: answerField
                            objectName: "job_answer_field"
                            visible: run.asking && run.mcpStopNote === ""
                            Layout.fillWidth: true
                            readOnly: run.busy
                            placeholderText: run.options.length === 0 ? "Tell it what to do" : "Or say it in your own words"
                            // The state's answer is the field's: a picked tile or a sent answer clears it here too.
                            text: run.answerText
                            onTextChanged: if (text !== run.answerText) run.answerText = text
                        }
                        RowLayout {
                            visible: run.showSendRow
                            Layout.fillWidth: true
                            spacing: 12
                            Text {
                                Layout.fillWidth: true
                                text: run.severalQuestions ? "Your answers are saved together." : ""
                                color: sheet.quietInk
                                font: ZqDtText.caption.font
                            }
                            ZqButton {
                                objectName: "job_answer"
                                label: run.sendLabel
                                busy: run.busy
                                action: run.canSend ? () => run.send() : null
                            }
                        }
                    }
                }

                // Where the run is carried out, and the way to watch it.
                Rectangle {
                    id: devicePanel
                    objectName: "job_device"
                    visible: run.device.line !== undefined
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    implicitHeight: deviceColumn.implicitHeight + 24
                    radius: 10
                    color: AppThemeService.cardColor
                    ColumnLayout {
                        id: deviceColumn
                        x: 12; y: 12
                        width: parent.width - 24
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            ZqGlyph { name: run.device.browserTab ? "public" : "desktop_windows"; size: 15; color: sheet.quietInk }
                            Text {
                                objectName: "job_device_line"
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                text: run.device.line || ""
                                color: ZqDtColors.textPrimary
                                font.family: ZqDtText.body.family
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                            Item {
                                objectName: "job_watch_live"
                                visible: run.device.action === "watch"
                                implicitWidth: watchRow.implicitWidth + 28
                                implicitHeight: 40
                                Rectangle { anchors.fill: parent; radius: 10; color: AppThemeService.accentStrong }
                                Row {
                                    id: watchRow
                                    anchors.centerIn: parent
                                    spacing: 6
                                    ZqGlyph { name: "play_arrow_rounded"; size: 16; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                                    Text {
                                        text: "Watch live"
                                        color: "white"
                                        font.family: ZqDtText.body.family
                                        font.pixelSize: ZqDtText.body.size
                                        font.weight: Font.DemiBold
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                                ZqHoverable {
                                    width: parent.width
                                    height: parent.height
                                    radius: 10
                                    hoverColor: Qt.rgba(1, 1, 1, 0.12)
                                    tooltip: "Watch live"
                                    action: () => run.watchDevice()
                                }
                            }
                            ZqGhostButton {
                                objectName: "job_device_refresh"
                                visible: run.device.action === "refresh"
                                label: "Refresh"
                                action: () => run.refreshDevices()
                            }
                        }
                        Quiet { objectName: "job_device_note"; text: run.device.note || "" }
                    }
                }

                Quiet { visible: run.note !== ""; text: run.note }
                ZqGhostButton { visible: run.noteCut !== ""; icon: "play_arrow_rounded"; label: "Watch the cut"; action: () => run.openCut(run.noteCut) }

                // Status.
                Rectangle {
                    objectName: "agentRunStatus"
                    visible: run.status.text !== undefined
                    readonly property color tone: sheet.toneColor(run.status.tone || "idle")
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    implicitHeight: statusCol.implicitHeight + 20
                    radius: 10
                    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
                    ColumnLayout {
                        id: statusCol
                        x: 10; y: 10
                        width: parent.width - 20
                        spacing: 8
                        RowLayout {
                            spacing: 9
                            ZqSpinner { visible: !!run.status.spinning; width: 14; height: 14; color: parent.parent.parent.tone }
                            ZqGlyph { visible: !run.status.spinning; name: run.status.icon || ""; size: 15; color: parent.parent.parent.tone }
                            Text {
                                objectName: "agentRunStatusText"
                                Layout.fillWidth: true
                                wrapMode: Text.WordWrap
                                text: run.status.text || ""
                                color: parent.parent.parent.tone
                                font: ZqDtText.label.font
                            }
                        }
                        Quiet { visible: (run.status.detail || "") !== ""; text: run.status.detail || "" }
                        ZqGhostButton { visible: (run.status.cut || "") !== ""; icon: "play_arrow_rounded"; label: "Watch the cut"; action: () => run.openCut(run.status.cut) }
                        Rectangle {
                            visible: !!run.status.bar
                            Layout.fillWidth: true
                            height: 3; radius: 3
                            color: Qt.rgba(parent.parent.tone.r, parent.parent.tone.g, parent.parent.tone.b, 0.18)
                            Rectangle { width: parent.width * Math.max(0, run.status.progress || 0); height: 3; radius: 3; color: parent.parent.parent.tone }
                        }
                    }
                }

                Text { visible: run.waitingLine !== ""; Layout.fillWidth: true; wrapMode: Text.WordWrap; text: run.waitingLine; color: ZqDtColors.textPrimary; font: ZqDtText.body.font }
                Quiet { objectName: "agentRunPickup"; visible: run.pickup !== ""; text: run.pickup }

                SectionLabel { objectName: "agentRunReviewLabel"; visible: run.reviewBrief !== ""; text: run.reviewLabel }
                TextEdit {
                    objectName: "agentRunReviewBrief"
                    visible: run.reviewBrief !== ""
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    text: run.reviewBrief
                    color: ZqDtColors.textPrimary
                    font.pixelSize: 14
                    // TextEdit has no line height; the brief's lines keep their own spacing.
                }
                ActivityReviewMedia {
                    objectName: "agentRunReviewMedia"
                    visible: run.hasReviewMedia
                    Layout.fillWidth: true
                    media: run.reviewMedia
                    quietInk: sheet.quietInk
                }

                SectionLabel { visible: run.resultText !== ""; text: "Result" }
                TextEdit {
                    objectName: "agentRunResult"
                    visible: run.resultText !== ""
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    text: run.resultText
                    // Read as the sheet's words, not as a box to type in.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Result: " + text
                    color: ZqDtColors.textPrimary
                    font.pixelSize: 14
                }

                SectionLabel { visible: run.errorText !== ""; text: "What went wrong" }
                Quiet { visible: run.errorText !== ""; text: run.errorText; ink: sheet.toneColor("failed") }

                Quiet { objectName: "agentRunMcpNote"; visible: run.mcpNote !== ""; text: run.mcpNote }
                SectionLabel { visible: run.showChangeField; text: "Change direction (optional)" }
                AppTextArea {
                    id: changeField
                    objectName: "job_change_field"
                    visible: run.showChangeField
                    Layout.fillWidth: true
                    Layout.maximumHeight: 3 * 22 + 20
                    readOnly: run.busy
                    placeholderText: "Add changes before the agent resumes"
                    onTextChanged: run.changeNote = text
                    Connections {
                        target: run
                        function onChanged() { if (run.changeNote === "" && changeField.text !== "") changeField.text = "" }
                    }
                }

                // The details: spending, the plan, who is working and the instructions, folded away.
                ZqHoverable {
                    accessibleName: run.detailsSummary
                    objectName: "job_details"
                    visible: run.hasDetails
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    implicitHeight: 40
                    radius: 10
                    action: () => run.toggleDetails()
                    Rectangle {
                        width: parent.width; height: parent.height; radius: 10
                        color: sheet.dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0.043, 0.071, 0.125, 0.05)
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 8
                            Text { Layout.fillWidth: true; text: run.detailsSummary; color: sheet.quietInk; font: ZqDtText.body.font; elide: Text.ElideRight }
                            ZqGlyph { name: run.detailsOpen ? "expand_less" : "expand_more"; size: 20; color: sheet.quietInk }
                        }
                    }
                }
                Quiet { objectName: "agentRunSpent"; visible: run.detailsOpen && run.spent !== ""; text: run.spent }

                // The plan.
                SectionLabel { objectName: "agentRunPlanLabel"; visible: run.detailsOpen && run.planLabel !== ""; text: run.planLabel }
                Repeater {
                    model: run.detailsOpen ? run.plan : []
                    delegate: ColumnLayout {
                        required property var modelData
                        required property int index
                        objectName: "agentRunStage_" + index
                        Layout.fillWidth: true
                        spacing: 2
                        RowLayout {
                            spacing: 8
                            ZqGlyph {
                                size: 13
                                name: modelData.mark === "done" ? "check_circle" : modelData.mark === "failed" ? "error_outline"
                                    : modelData.mark === "current" ? "radio_button_checked" : "radio_button_unchecked"
                                color: modelData.mark === "done" ? sheet.toneColor("ok") : modelData.mark === "failed" ? sheet.toneColor("failed")
                                     : modelData.mark === "current" ? ZqDtColors.accent : sheet.toneColor("idle")
                                opacity: modelData.mark === "later" ? 0.55 : 1
                            }
                            Text {
                                text: modelData.text
                                color: modelData.mark === "done" ? sheet.quietInk : modelData.mark === "later" ? sheet.toneColor("idle") : ZqDtColors.textPrimary
                                font.family: ZqDtText.label.family
                                font.pixelSize: ZqDtText.label.size
                                font.weight: modelData.mark === "current" || modelData.mark === "failed" ? Font.DemiBold : Font.Normal
                            }
                        }
                        Text {
                            visible: modelData.live !== ""
                            Layout.leftMargin: 21
                            Layout.fillWidth: true
                            text: modelData.live
                            color: sheet.toneColor("idle")
                            font: ZqDtText.caption.font
                            maximumLineCount: 2
                            wrapMode: Text.WordWrap
                            elide: Text.ElideRight
                        }
                    }
                }

                // Who is working.
                SectionLabel { visible: run.detailsOpen && run.stepGroups.length > 0; text: "Who is working" }
                Repeater {
                    model: run.detailsOpen ? run.stepGroups : []
                    delegate: ColumnLayout {
                        id: group
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 6
                        Text { visible: group.modelData.title !== ""; text: group.modelData.title; color: sheet.quietInk; font: ZqDtText.label.font }
                        Repeater {
                            model: group.modelData.steps
                            delegate: Rectangle {
                                required property var modelData
                                objectName: "agentRunStep_" + modelData.id
                                Layout.fillWidth: true
                                Layout.leftMargin: group.modelData.title !== "" ? 10 : 0
                                id: stepRow
                                implicitHeight: Math.max(stepCol.implicitHeight, stepButton.visible ? 36 : 0) + 16
                                radius: 10
                                color: stepArea.containsMouse && stepArea.enabled ? ZqDtColors.hover : ZqDtColors.panelBg
                                // The whole row does what its button does: the button is the control.
                                MouseArea {
                                    id: stepArea
                                    Accessible.ignored: true
                                    objectName: "agentRunStepTap_" + stepRow.modelData.id
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    enabled: stepRow.modelData.editor !== "" || stepRow.modelData.chat !== ""
                                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                                    onClicked: run.openStep(stepRow.modelData.id)
                                }
                                RowLayout {
                                    anchors.fill: parent
                                    anchors.margins: 8
                                    spacing: 8
                                    ZqSpinner { visible: stepRow.modelData.spinning; Layout.alignment: Qt.AlignTop; width: 12; height: 12; stroke: 1.8; color: sheet.toneColor(stepRow.modelData.tone) }
                                    ZqGlyph { visible: !stepRow.modelData.spinning; Layout.alignment: Qt.AlignTop; name: stepRow.modelData.icon; size: 13; color: sheet.toneColor(stepRow.modelData.tone) }
                                    ColumnLayout {
                                        id: stepCol
                                        Layout.fillWidth: true
                                        spacing: 2
                                        Text { Layout.fillWidth: true; text: modelData.line; color: ZqDtColors.textPrimary; font: ZqDtText.label.font; elide: Text.ElideRight }
                                        Text { visible: modelData.detail !== ""; Layout.fillWidth: true; text: modelData.detail; color: sheet.quietInk; font: ZqDtText.caption.font; wrapMode: Text.WordWrap; maximumLineCount: 2 }
                                        Text { visible: modelData.credits !== ""; text: modelData.credits; color: sheet.toneColor("idle"); font: ZqDtText.caption.font }
                                    }
                                    ZqGhostButton {
                                        id: stepButton
                                        objectName: "agentRunStepOpen_" + stepRow.modelData.id
                                        visible: label !== ""
                                        Layout.alignment: Qt.AlignVCenter
                                        label: stepRow.modelData.editor !== "" ? stepRow.modelData.editor : stepRow.modelData.chat
                                        action: () => run.openStep(stepRow.modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }
                SectionLabel { visible: run.detailsOpen && run.instructions !== ""; text: "Task instructions" }
                Quiet { objectName: "agentRunInstructions"; visible: run.detailsOpen && run.instructions !== ""; text: run.instructions }
            }
        }

        // Foot: the last outcome and the actions.
        RowLayout {
            visible: run.message !== ""
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8
            Text {
                objectName: "agentRunMessage"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: run.message
                color: sheet.toneColor(run.messageTone)
                font: ZqDtText.label.font
            }
            ZqGhostButton { visible: run.messageRetry; label: "Try again"; action: run.busy ? null : () => run.retry() }
        }
        // The approval the run asks for: the declines first.
        RowLayout {
            visible: run.approvals.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 8
            Item { Layout.fillWidth: true }
            Repeater {
                model: run.approvals
                delegate: Loader {
                    id: approvalButton
                    required property var modelData
                    sourceComponent: modelData.decline ? approvalDecline : approvalAllow
                    Component {
                        id: approvalDecline
                        ZqGhostButton {
                            objectName: "job_approval_" + approvalButton.modelData.index
                            label: approvalButton.modelData.label
                            action: run.busy ? null : () => run.answerApproval(approvalButton.modelData.index)
                        }
                    }
                    Component {
                        id: approvalAllow
                        ZqButton {
                            objectName: "job_approval_" + approvalButton.modelData.index
                            label: approvalButton.modelData.label
                            busy: run.busy
                            action: () => run.answerApproval(approvalButton.modelData.index)
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 8
            Item { Layout.fillWidth: true }
            ZqGhostButton {
                objectName: "agentRunStop"
                visible: run.canStop
                icon: "stop_circle_rounded"
                label: "Stop"
                action: run.busy ? null : () => run.stop()
            }
            ZqGhostButton {
                objectName: "agentRunAnyDesktop"
                visible: run.canAnyDesktop
                label: "Use any available desktop"
                action: run.busy ? null : () => run.useAnyDesktop()
            }
            ZqButton {
                objectName: run.resumeKey
                visible: run.resumeLabel !== ""
                label: run.resumeLabel
                busy: run.busy
                action: () => run.resume()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ZqGhostButton {
                objectName: "agentRunEditor"
                visible: run.editorLabel !== ""
                label: run.editorLabel
                action: () => run.openEditor()
            }
            ZqGhostButton {
                objectName: "agentRunOpenChat"
                visible: run.chatId !== ""
                icon: "chat_bubble_outline_rounded"
                label: "Open chat"
                action: run.busy ? null : () => run.openChat()
            }
            ZqGhostButton {
                objectName: "agentRunParent"
                visible: run.parentId !== ""
                label: "Parent task"
                action: run.busy ? null : () => run.openParent()
            }
            Item { Layout.fillWidth: true }
            ZqGhostButton {
                objectName: "agentRunRestore"
                visible: run.archived
                label: "Restore"
                action: run.busy ? null : () => run.setArchived(false)
            }
            ZqGhostButton {
                objectName: "agentRunArchive"
                visible: run.canArchive
                label: "Archive"
                action: run.busy ? null : () => run.setArchived(true)
            }
        }
    }
}
