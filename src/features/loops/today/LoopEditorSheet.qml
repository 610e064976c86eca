import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Quarnhold

// The card editor: a new card, or the card it opens on, written through the board's
// controller. Centred over a dimmed page; closes after a save or a drop, or on Cancel.
Basic.Popup {
    id: sheet
    PopupNode { popup: sheet; name: editor.isEdit ? "Edit card" : "New card" }
    objectName: "loopEditorSheet"
    focus: true
    property Item page: parent

    // Opens on the card with this id, or empty for a new card. False when this card cannot be
    // edited here (a request's card).
    function openOn(cardId) {
        if (!editor.openOn(cardId || "")) return false
        openedOn = cardId || ""
        finished = false
        titleField.text = editor.text
        noteField.text = editor.note
        open()
        return true
    }

    // The card it was opened on ("" for a new one), and whether a save or a drop closed it.
    property string openedOn: ""
    property bool finished: false
    // Closed after the card it was opened on was saved: the page gives the keyboard back to
    // that card, which the save may have drawn anew.
    signal savedOn(string cardId)

    LoopEditorState {
        id: editor
        onCloseRequested: { sheet.finished = true; sheet.close() }
    }

    modal: true
    dim: true
    anchors.centerIn: parent
    width: Math.min((page ? page.width : 600) - 32, 560)
    // As tall as its fields ask, up to the page less the same margin as beside it: on a short
    // window the fields scroll, and what fits is not cut off early.
    height: Math.min(body.implicitHeight + 16 + actions.implicitHeight + 2 * padding, (page ? page.height : 800) - 32)
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: if (!editor.isEdit) titleField.forceActiveFocus()
    onClosed: {
        editor.dismissed()
        if (finished && openedOn !== "") sheet.savedOn(openedOn)
        finished = false
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle { radius: 16; color: ZqDtColors.elevatedBg; border.color: ZqDtColors.border }

    component Label: Text {
        color: ZqDtColors.textSecondary
        font: ZqDtText.label.font
        Layout.topMargin: 6
    }
    component Choice: ZqHoverable {
        id: chip
        accessibleName: label
        // One of a set where only one is chosen (a radio button), else a chip of its own.
        property bool single: true
        accessibleRole: single ? Accessible.RadioButton : Accessible.CheckBox
        // A group of radio buttons is one Tab stop, the chosen one (its first while none is);
        // the arrows move inside it and choose as they go.
        readonly property Item group: single && parent && parent.radioGroup === true ? parent : null
        activeFocusOnTab: actionable && visible && (!group || chosen || (!group.anyChosen && group.firstChoice === chip))
        function step(by) {
            if (!group) return
            const next = group.choiceAfter(chip, by)
            if (!next) return
            next.forceActiveFocus(Qt.TabFocusReason)
            next.activate()
        }
        Keys.onLeftPressed: event => { event.accepted = group !== null; step(-1) }
        Keys.onUpPressed: event => { event.accepted = group !== null; step(-1) }
        Keys.onRightPressed: event => { event.accepted = group !== null; step(1) }
        Keys.onDownPressed: event => { event.accepted = group !== null; step(1) }
        checkable: true
        checked: chosen
        property string label: ""
        property bool chosen: false
        property bool enabledChip: true
        implicitWidth: chipRow.implicitWidth + 20
        implicitHeight: 32
        radius: 16
        selected: chosen
        clickable: enabledChip
        opacity: enabledChip ? 1 : 0.5
        Rectangle {
            width: chip.width; height: chip.height; radius: 16
            color: chip.chosen ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.16) : "transparent"
            border.color: chip.chosen ? ZqDtColors.accent : ZqDtColors.border
        }
        Row {
            id: chipRow
            x: Math.max(10, (chip.width - width) / 2)
            height: chip.height
            spacing: 4
            ZqGlyph { visible: chip.chosen; anchors.verticalCenter: parent.verticalCenter; name: "check_rounded"; size: 14; color: ZqDtColors.accent }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                color: chip.chosen ? ZqDtColors.accent : ZqDtColors.textPrimary
                font: ZqDtText.label.font
            }
        }
    }

    // A named group of radio buttons (Choice), laid out as a flow.
    component ChoiceGroup: Flow {
        id: flow
        property string name
        readonly property bool radioGroup: true
        Accessible.role: Accessible.Grouping
        Accessible.name: name
        readonly property var choices: {
            const found = []
            for (let i = 0; i < children.length; ++i)
                if (children[i].chosen !== undefined && children[i].visible) found.push(children[i])
            return found
        }
        readonly property bool anyChosen: choices.some(c => c.chosen)
        readonly property Item firstChoice: choices.length > 0 ? choices[0] : null
        function choiceAfter(from, by) {
            const at = choices.indexOf(from)
            if (at < 0 || choices.length === 0) return null
            for (let n = 1; n <= choices.length; ++n) {
                const next = choices[(at + by * n + choices.length * n) % choices.length]
                if (next.actionable) return next
            }
            return null
        }
    }

    contentItem: Item {
        // The sheet's name as a screen reader's list of headings gives it; the sheet draws none.
        Item {
            objectName: "loopEditorHeading"
            width: 1
            height: 1
            Accessible.role: Accessible.Heading
            Accessible.name: editor.isEdit ? "Edit card" : "New card"
        }
        Flickable {
            id: scroller
            objectName: "loopEditorFields"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: actions.top
            anchors.bottomMargin: 16
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ZqScrollBar {}

            ColumnLayout {
                id: body
                width: scroller.width
                spacing: 8

                // Where the run stands.
                Rectangle {
                    objectName: "loopEditorStatus"
                    visible: editor.statusLine !== ""
                    Layout.fillWidth: true
                    implicitHeight: statusRow.implicitHeight + 16
                    radius: 10
                    readonly property color tone: editor.statusTone === "failed" ? AppThemeService.dangerColor : ZqDtColors.accent
                    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
                    RowLayout {
                        id: statusRow
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 8
                        ZqGlyph { name: editor.statusIcon; size: 18; color: parent.parent.tone }
                        Text {
                            objectName: "loopEditorStatusLine"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: editor.statusLine
                            color: parent.parent.tone
                            font: ZqDtText.label.font
                        }
                    }
                }

                AppTextArea {
                    id: titleField
                    objectName: "loopEditorTitle"
                    Layout.fillWidth: true
                    Layout.maximumHeight: 6 * 22 + 20
                    placeholderText: "What needs doing? A reminder, or a task for your companion"
                    onTextChanged: editor.text = text
                }
                AppTextArea {
                    id: noteField
                    objectName: "loopEditorNote"
                    Layout.fillWidth: true
                    Layout.maximumHeight: 8 * 22 + 20
                    placeholderText: "Add a detail (optional)"
                    onTextChanged: editor.note = text
                }

                Label { text: "When" }
                ChoiceGroup {
                    name: "When"
                    Layout.fillWidth: true
                    spacing: 6
                    Repeater {
                        model: editor.quickTimes
                        delegate: Choice {
                            required property var modelData
                            required property int index
                            objectName: "loopEditorWhen_" + index
                            label: modelData.label
                            chosen: modelData.selected
                            action: () => editor.pickQuick(index)
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    ZqGhostButton {
                        id: dateButton
                        objectName: "loopEditorDate"
                        Layout.fillWidth: true
                        icon: "calendar_today_rounded"
                        label: editor.dateLabel
                        action: () => picker.openDate(editor.pickerDate(), dateButton)
                    }
                    ZqGhostButton {
                        id: timeButton
                        objectName: "loopEditorTime"
                        Layout.fillWidth: true
                        icon: "schedule_rounded"
                        label: editor.timeLabel
                        action: () => picker.openTime(editor.pickerHour(), editor.pickerMinute(), timeButton)
                    }
                }

                Label { text: "Repeat" }
                ChoiceGroup {
                    name: "Repeat"
                    Layout.fillWidth: true
                    spacing: 6
                    Repeater {
                        model: editor.repeats
                        delegate: Choice {
                            required property var modelData
                            objectName: "loopEditorRepeat_" + modelData.value
                            label: modelData.label
                            chosen: editor.repeatFreq === modelData.value
                            action: () => editor.pickRepeat(modelData.value)
                        }
                    }
                }
                RowLayout {
                    objectName: "loopEditorWeekdays"
                    visible: editor.repeatFreq === "weekly"
                    Layout.fillWidth: true
                    spacing: 4
                    Repeater {
                        model: ["M", "T", "W", "T", "F", "S", "S"]
                        delegate: Choice {
                            required property string modelData
                            required property int index
                            objectName: "loopEditorWeekday_" + index
                            Layout.fillWidth: true
                            label: modelData
                            accessibleName: Qt.locale("en_US").dayName((index + 1) % 7)
                            single: false
                            chosen: editor.weekdays.indexOf(index) >= 0
                            action: () => editor.toggleWeekday(index)
                        }
                    }
                }

                Label { text: "Kind" }
                ChoiceGroup {
                    name: "Kind"
                    Layout.fillWidth: true
                    spacing: 6
                    Repeater {
                        model: editor.kinds
                        delegate: Choice {
                            required property var modelData
                            objectName: "loopEditorKind_" + modelData.value
                            label: modelData.label
                            tooltip: modelData.tip
                            chosen: editor.kind === modelData.value
                            action: () => editor.pickKind(modelData.value)
                        }
                    }
                }

                Label { text: "Assigned to" }
                AppComboBox {
                    id: who
                    objectName: "loopEditorAssignee"
                    label: "Assigned to"
                    Layout.fillWidth: true
                    enabled: !editor.saving
                    model: editor.assigneeEntries
                    textRole: "name"
                    valueRole: "value"
                    currentIndex: {
                        const rows = editor.assigneeEntries
                        for (let i = 0; i < rows.length; ++i)
                            if (rows[i].value === editor.assigneeValue) return i
                        return -1
                    }
                    onActivated: (i) => editor.pickAssignee(editor.assigneeEntries[i].value)
                }
                Text {
                    objectName: "loopEditorAssigneeNote"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "Agent tasks run when your desktop app is open. Model calls use credits; paid actions may need your approval."
                    color: ZqDtColors.textTertiary
                    font: ZqDtText.caption.font
                }
                Repeater {
                    model: editor.jobLines
                    delegate: Text {
                        required property string modelData
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: modelData
                        color: ZqDtColors.textSecondary
                        font: ZqDtText.caption.font
                    }
                }

                Label { text: "For avatars (optional)" }
                Flow {
                    Layout.fillWidth: true
                    spacing: 6
                    visible: editor.avatarChips.length > 0
                    Repeater {
                        model: editor.avatarChips
                        delegate: Choice {
                            required property var modelData
                            objectName: "loopEditorAvatar_" + modelData.id
                            label: modelData.name
                            // Any number of them: a check box each.
                            single: false
                            chosen: modelData.selected
                            enabledChip: !editor.saving
                            action: () => editor.toggleAvatar(modelData.id)
                        }
                    }
                }
                Text {
                    visible: editor.avatarChips.length === 0
                    text: "No avatar profiles yet."
                    color: ZqDtColors.textTertiary
                    font: ZqDtText.caption.font
                }

                Text {
                    objectName: "loopEditorError"
                    visible: editor.error !== ""
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: editor.error
                    color: AppThemeService.dangerColor
                    font: ZqDtText.label.font
                }

                RowLayout {
                    visible: editor.provenance !== ""
                    spacing: 6
                    ZqGlyph { name: "auto_awesome_rounded"; size: 14; color: ZqDtColors.textTertiary }
                    Text { objectName: "loopEditorProvenance"; text: editor.provenance; color: ZqDtColors.textTertiary; font: ZqDtText.caption.font }
                }
            }
        }

        // Below the scrolled fields, so Cancel and Add stay in reach on a short window.
        RowLayout {
            id: actions
            objectName: "loopEditorActions"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: 8
            ZqGhostButton {
                objectName: "loopEditorDrop"
                visible: editor.isEdit
                icon: "archive_rounded"
                label: "Drop"
                action: () => editor.drop()
            }
            Item { Layout.fillWidth: true }
            ZqGhostButton { objectName: "loopEditorCancel"; label: "Cancel"; action: () => sheet.close() }
            ZqButton {
                objectName: "loopEditorSave"
                label: editor.primaryLabel
                busy: editor.saving
                action: () => editor.save()
            }
        }
    }

    LoopWhenPicker {
        id: picker
        onDatePicked: (day) => editor.pickDate(day)
        onTimePicked: (hour, minute) => editor.pickTime(hour, minute)
    }
}
