import QtQuick
import QtQuick.Layouts
import Quarnhold

// One content plan: status, brief, type, platforms, day, tags and auto-approve; while the plan
// can still change, an Edit pill turns the sections into inputs and Save Changes sends the
// changed fields as one update. The sheet closes when the update is accepted.
SchedulerSheet {
    id: sheet
    objectName: "contentPlanSheet"
    property ScheduledPostsController controller: null

    function show(planId) {
        editor.openFrom(controller, planId)
        tagField.text = ""
        open()
    }
    // A plan the person may only read: no Edit.
    function showReadOnly(planJson) {
        editor.openReadOnly(planJson)
        tagField.text = ""
        open()
    }
    onClosed: editor.dismissed()

    readonly property bool light: AppThemeService.isLightMode
    readonly property color violet: "#8B7CF6"
    readonly property color green: "#34D399"
    readonly property color red: "#FF6B6B"
    readonly property color primaryText: light ? "#1A1A2E" : "white"
    readonly property color secondaryText: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color hint: light ? "#78787F" : "#9B9B9B"

    ContentPlanEditor {
        id: editor
        objectName: "contentPlanEditor"
        dark: !AppThemeService.isLightMode
        onCloseRequested: sheet.close()
    }

    leading: Rectangle {
        objectName: "planEdit"
        visible: editor.canEdit && !editor.editing
        height: 28; radius: 14; width: editRow.implicitWidth + 20
        color: Qt.alpha(sheet.violet, 0.12)
        border.width: 1; border.color: Qt.alpha(sheet.violet, 0.3)
        Row {
            id: editRow
            anchors.centerIn: parent; spacing: 4
            ZqGlyph { name: "edit_rounded"; size: 14; color: sheet.violet; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Edit"; font.family: "Poppins"; font.pixelSize: 12; font.weight: Font.DemiBold; color: sheet.violet; anchors.verticalCenter: parent.verticalCenter }
        }
        ZqPressArea { name: "Edit"; anchors.fill: parent; onClicked: editor.startEditing() }
    }

    component SectionLabel: Row {
        property string icon: ""
        property string text: ""
        spacing: 6
        ZqGlyph { name: parent.icon; size: 14; color: sheet.hint; anchors.verticalCenter: parent.verticalCenter }
        Text { text: parent.text; font.family: "Poppins"; font.pixelSize: 12; font.weight: Font.DemiBold; font.letterSpacing: 0.4; color: sheet.secondaryText; anchors.verticalCenter: parent.verticalCenter }
    }
    component Chip: Rectangle {
        id: chip
        property string icon: ""
        property string label: ""
        property color tint: sheet.violet
        property bool selected: false
        property bool showCheck: false
        property bool logo: false
        property color selectedLabel: sheet.violet
        signal tapped()
        height: 32; radius: 16
        width: chipRow.implicitWidth + 22
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: chip.selected ? Qt.alpha(chip.tint, 0.18) : AppThemeService.cardColor }
            GradientStop { position: 1; color: chip.selected ? Qt.alpha(chip.tint, 0.06) : AppThemeService.cardColor }
        }
        border.width: 1
        border.color: selected ? Qt.alpha(tint, 0.4) : AppThemeService.dividerColor
        Behavior on border.color { ColorAnimation { duration: 200 } }
        Row {
            id: chipRow
            anchors.centerIn: parent; spacing: 5
            PlatformLogo { visible: chip.logo; platform: "quarnhold"; size: 14; anchors.verticalCenter: parent.verticalCenter }
            ZqGlyph { visible: !chip.logo; name: chip.icon; size: 14; color: chip.selected ? chip.tint : sheet.hint; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: chip.label
                font.family: "Poppins"; font.pixelSize: 12
                font.weight: chip.selected ? Font.DemiBold : Font.Normal
                color: chip.selected ? chip.selectedLabel : sheet.hint
                anchors.verticalCenter: parent.verticalCenter
            }
            ZqGlyph {
                visible: chip.showCheck
                name: chip.selected ? "check_circle" : "radio_button_unchecked"
                size: 14
                color: chip.selected ? Qt.alpha(chip.tint, 0.8) : Qt.alpha(sheet.hint, 0.4)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        ZqPressArea { name: chip.label; anchors.fill: parent; onClicked: chip.tapped() }
    }

    // Status header: the plan as it was passed in.
    Rectangle {
        id: planHeader
        objectName: "planStatus"
        width: parent.width; height: 68; radius: 16
        readonly property color tint: editor.statusColor
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.alpha(planHeader.tint, 0.12) }
            GradientStop { position: 1; color: Qt.alpha(planHeader.tint, 0.04) }
        }
        border.width: 1; border.color: Qt.alpha(tint, 0.2)
        RowLayout {
            anchors { fill: parent; margins: 14 }
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 40; Layout.preferredHeight: 40; radius: 20
                color: Qt.alpha(planHeader.tint, 0.15)
                ZqGlyph { anchors.centerIn: parent; name: editor.statusIcon; size: 20; color: planHeader.tint }
            }
            Column {
                Layout.fillWidth: true
                Text { objectName: "planStatusLabel"; text: editor.statusLabel; font.family: "Poppins"; font.pixelSize: 16; font.weight: Font.DemiBold; color: planHeader.tint }
                Text { text: "Content Plan"; font.family: "Poppins"; font.pixelSize: 12; color: sheet.secondaryText }
            }
            Rectangle {
                visible: editor.planAutoApprove
                height: 26; radius: 13; Layout.preferredWidth: autoRow.implicitWidth + 18
                color: Qt.alpha(sheet.green, 0.12); border.width: 1; border.color: Qt.alpha(sheet.green, 0.25)
                Row {
                    id: autoRow
                    anchors.centerIn: parent; spacing: 4
                    ZqGlyph { name: "bolt"; size: 13; color: sheet.green; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Auto"; font.family: "Poppins"; font.pixelSize: 11; color: sheet.green; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }

    // Brief.
    ContentPlanGlassCard {
        Column {
            width: parent.width; spacing: 10
            SectionLabel { icon: "description"; text: "Brief" }
            Text {
                visible: !editor.editing
                width: parent.width
                text: editor.brief
                wrapMode: Text.WordWrap; lineHeight: 1.4
                font.family: "Poppins"; font.pixelSize: 13; color: sheet.primaryText
            }
            AppTextArea {
                id: briefField
                objectName: "planBriefField"
                visible: editor.editing
                width: parent.width
                height: Math.min(implicitHeight, 4 * 20 + topPadding + bottomPadding)
                placeholderText: "Describe the content to be created..."
                font.family: "Poppins"; font.pixelSize: 13
                onTextChanged: if (editor.editing) editor.brief = text
                Connections {
                    target: editor
                    function onChanged() { if (briefField.text !== editor.brief) briefField.text = editor.brief }
                }
                Component.onCompleted: text = editor.brief
            }
        }
    }

    // Content type.
    ContentPlanGlassCard {
        Column {
            width: parent.width; spacing: 10
            SectionLabel { icon: "category"; text: "Content Type" }
            Chip {
                visible: !editor.editing
                icon: editor.typeIcon; label: editor.typeLabel; selected: true
            }
            Flow {
                visible: editor.editing
                width: parent.width; spacing: 8
                Repeater {
                    model: editor.typeChips
                    delegate: Chip {
                        required property var modelData
                        objectName: "planType_" + modelData.key
                        icon: modelData.icon; label: modelData.label; selected: modelData.selected
                        onTapped: editor.setContentType(modelData.key)
                    }
                }
            }
        }
    }

    // Target platforms.
    ContentPlanGlassCard {
        Column {
            width: parent.width; spacing: 10
            SectionLabel { icon: "share"; text: "Target Platforms" }
            Flow {
                width: parent.width; spacing: 8
                Repeater {
                    model: editor.platformChips
                    delegate: Chip {
                        required property var modelData
                        objectName: "planPlatform_" + modelData.key
                        icon: modelData.icon; label: modelData.label
                        logo: modelData.icon === "logo"
                        tint: modelData.key === "quarnhold" ? AppThemeService.accentColor : modelData.color
                        selected: modelData.selected
                        selectedLabel: sheet.primaryText
                        showCheck: editor.editing
                        onTapped: editor.togglePlatform(modelData.key)
                    }
                }
            }
        }
    }

    // Scheduled date.
    ContentPlanGlassCard {
        Column {
            width: parent.width; spacing: 10
            SectionLabel { icon: "calendar_today"; text: "Scheduled Date" }
            Rectangle {
                objectName: "planDateRow"
                width: parent.width; height: 40; radius: 10
                color: editor.editing ? Qt.alpha(sheet.violet, 0.08) : "transparent"
                border.width: editor.editing ? 1 : 0; border.color: Qt.alpha(sheet.violet, 0.25)
                RowLayout {
                    anchors { fill: parent; leftMargin: editor.editing ? 10 : 0; rightMargin: 10 }
                    spacing: 8
                    ZqGlyph { name: "event"; size: 16; color: editor.editing ? sheet.violet : sheet.hint }
                    Text { objectName: "planDateText"; Layout.fillWidth: true; text: editor.scheduledDateText; font.family: "Poppins"; font.pixelSize: 13; color: sheet.primaryText }
                    ZqGlyph { visible: editor.editing; name: "edit_calendar"; size: 16; color: sheet.violet }
                }
                ZqPressArea {
                    name: "Date: " + editor.scheduledDateText
                    anchors.fill: parent
                    enabled: editor.editing
                    onClicked: dayPicker.start(editor.pickerStart(), editor.pickerFirstDay(), editor.pickerLastDay())
                }
            }
        }
    }

    // Tags.
    ContentPlanGlassCard {
        Column {
            width: parent.width; spacing: 10
            SectionLabel { icon: "label"; text: "Tags" }
            Text { visible: !editor.editing && editor.tags.length === 0; text: "No tags"; font.family: "Poppins"; font.pixelSize: 12; color: sheet.hint }
            Flow {
                width: parent.width; spacing: 6
                Repeater {
                    model: editor.tags
                    delegate: Rectangle {
                        required property string modelData
                        height: 28; radius: 14
                        width: tagRow.implicitWidth + 18
                        color: Qt.alpha(sheet.violet, 0.1)
                        border.width: 1; border.color: Qt.alpha(sheet.violet, 0.2)
                        Row {
                            id: tagRow
                            anchors.centerIn: parent; spacing: 4
                            Text { text: modelData; font.family: "Poppins"; font.pixelSize: 12; color: sheet.violet; anchors.verticalCenter: parent.verticalCenter }
                            ZqGlyph {
                                visible: editor.editing
                                name: "close_rounded"; size: 13; color: sheet.violet
                                anchors.verticalCenter: parent.verticalCenter
                                ZqPressArea { name: "Remove " + modelData; anchors.fill: parent; onClicked: editor.removeTag(modelData) }
                            }
                        }
                    }
                }
                AppTextField {
                    id: tagField
                    objectName: "planTagField"
                    visible: editor.editing
                    width: 140; implicitHeight: 32
                    topPadding: 4; bottomPadding: 4
                    font.family: "Poppins"; font.pixelSize: 12
                    placeholderText: "Add tag..."
                    onAccepted: if (editor.addTag(text)) text = ""
                }
            }
        }
    }

    // Auto-approve.
    ContentPlanGlassCard {
        RowLayout {
            width: parent.width; spacing: 10
            ZqGlyph { name: "bolt"; size: 20; color: editor.autoApprove ? sheet.green : sheet.hint }
            Column {
                Layout.fillWidth: true
                Text { text: "Auto-approve"; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.DemiBold; color: sheet.primaryText }
                Text { width: parent.width; text: "Automatically approve and schedule when generated"; wrapMode: Text.WordWrap; font.family: "Poppins"; font.pixelSize: 11; color: sheet.secondaryText }
            }
            ZqSwitch {
                accessibleName: "Auto-approve"
                objectName: "planAutoApprove"
                checked: editor.autoApprove
                interactive: editor.editing
                onToggled: (on) => { if (editor.editing) editor.autoApprove = on }
            }
        }
    }

    // Error.
    Rectangle {
        objectName: "planError"
        visible: editor.showError
        width: parent.width
        height: errorRow.implicitHeight + 24
        radius: 14
        color: Qt.alpha(sheet.red, 0.08)
        border.width: 1; border.color: Qt.alpha(sheet.red, 0.2)
        RowLayout {
            id: errorRow
            x: 12; y: 12; width: parent.width - 24
            spacing: 8
            ZqGlyph { Layout.alignment: Qt.AlignTop; name: "error_outline"; size: 18; color: sheet.red }
            Column {
                Layout.fillWidth: true
                Text { text: "Error"; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.DemiBold; color: sheet.red }
                Text { width: parent.width; text: editor.errorText; wrapMode: Text.WordWrap; font.family: "Poppins"; font.pixelSize: 12; color: sheet.red }
            }
        }
    }

    // Save row.
    RowLayout {
        visible: editor.editing
        width: parent.width
        spacing: 10
        Rectangle {
            objectName: "planCancelEdit"
            Layout.fillWidth: true; Layout.preferredWidth: 1
            height: 46; radius: 14
            color: AppThemeService.cardColor
            border.width: 1; border.color: AppThemeService.dividerColor
            Text { anchors.centerIn: parent; text: "Cancel"; font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold; color: sheet.secondaryText }
            ZqPressArea { name: "Cancel"; anchors.fill: parent; onClicked: { editor.cancelEditing(); tagField.text = "" } }
        }
        Rectangle {
            id: saveButton
            objectName: "planSave"
            readonly property bool active: editor.hasChanges && !editor.saving
            Layout.fillWidth: true; Layout.preferredWidth: 2
            height: 46; radius: 14
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: saveButton.active ? "#8B7CF6" : AppThemeService.cardColor; Behavior on color { ColorAnimation { duration: 200 } } }
                GradientStop { position: 1; color: saveButton.active ? "#9D8DF7" : AppThemeService.cardColor; Behavior on color { ColorAnimation { duration: 200 } } }
            }
            border.width: saveButton.active ? 0 : 1; border.color: AppThemeService.dividerColor
            Text { visible: !editor.saving; anchors.centerIn: parent; text: "Save Changes"; font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold; color: saveButton.active ? "white" : sheet.hint }
            ZqSpinner { visible: editor.saving; anchors.centerIn: parent; width: 18; height: 18; color: sheet.violet }
            ZqPressArea { name: "Save Changes"; anchors.fill: parent; enabled: saveButton.active; onClicked: editor.save() }
        }
    }

    PlanDayPicker {
        id: dayPicker
        onPicked: (day) => editor.pickDate(day)
    }
}
