import QtQuick
import QtQuick.Controls
import Quarnhold

// "Choose Duration": a dial where a full turn is 15 minutes (4 to 15 usable), minus and plus,
// the length's name, an optional focus and "Cancel" / "Generate". A tap on the dimmed page
// behind does not close it.
Popup {
    id: dialog
    PopupNode { popup: dialog; name: "Choose Duration" }
    objectName: "durationSelectorDialog"
    focus: true

    // Generate pressed: the minutes and the focus text (empty for none).
    signal generated(int minutes, string focus)

    property int selectedDuration: 10
    property bool showPrompt: false
    readonly property bool dark: !ZqDtColors.light
    readonly property color ink: dark ? "white" : "#1A1A2E"
    readonly property color muted: dark ? Qt.rgba(1, 1, 1, 0.7) : "#6B6B6B"
    readonly property color greyInk: dark ? "#9B9B9B" : "#78787F"
    readonly property color violet: "#9C27B0"
    // The light shades are for the dark card; the light card takes the deep ones.
    readonly property color violetText: dark ? "#CE93D8" : "#7B1FA2"
    readonly property color violetSoft: dark ? "#BA68C8" : "#9C27B0"

    function reset(minutes) {
        selectedDuration = minutes >= 4 && minutes <= 15 ? minutes : 10
        showPrompt = false
        focusField.text = ""
    }

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.max(12, Math.round(((parent ? parent.height : 0) - height) / 2))
    width: 340
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.7)
        Accessible.name: "Duration Selector"
    }
    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 }
            NumberAnimation { property: "scale"; from: 0.85; to: 1; duration: 300; easing.type: Easing.OutBack }
        }
    }
    background: Rectangle {
        radius: 32
        color: ZqDtColors.elevatedBg
        border.width: 1.5
        border.color: Qt.rgba(0.61, 0.15, 0.69, 0.3)
    }

    contentItem: Column {
        spacing: 0
        width: dialog.availableWidth

        Text {
            text: "Choose Duration"
            font.family: "Urbanist"
            font.pixelSize: 22
            font.bold: true
            color: dialog.ink
        }
        Text {
            text: "Set your meditation length"
            font.family: "Urbanist"
            font.pixelSize: 14
            color: dialog.muted
        }
        Item { width: 1; height: 24 }

        Item {
            id: dial
            objectName: "durationDial"
            width: 240; height: 240
            anchors.horizontalCenter: parent.horizontalCenter

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 8
                border.color: Qt.rgba(0.61, 0.15, 0.69, glow.value * 0.3)
                QtObject { id: glow; property real value: 0.3 }
                SequentialAnimation on border.color {
                    loops: Animation.Infinite
                    running: dialog.visible
                    ColorAnimation { to: Qt.rgba(0.61, 0.15, 0.69, 0.18); duration: 2000; easing.type: Easing.InOutQuad }
                    ColorAnimation { to: Qt.rgba(0.61, 0.15, 0.69, 0.09); duration: 2000; easing.type: Easing.InOutQuad }
                }
            }

            Canvas {
                id: ring
                anchors.fill: parent
                property int minutes: dialog.selectedDuration
                onMinutesChanged: requestPaint()
                Connections { target: ZqDtColors; function onChanged() { ring.requestPaint() } }
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const c = width / 2
                    // Room outside the ring for the labels, clear of the knob.
                    const r = width / 2 - 34
                    const at = m => -Math.PI / 2 + m / 15 * 2 * Math.PI
                    ctx.lineCap = "round"
                    ctx.lineWidth = 14
                    ctx.strokeStyle = ZqDtColors.panelBg
                    ctx.beginPath(); ctx.arc(c, c, r, 0, 2 * Math.PI); ctx.stroke()
                    ctx.strokeStyle = Qt.rgba(0.545, 0.361, 0.965, 0.25)
                    ctx.beginPath(); ctx.arc(c, c, r, at(0), at(4)); ctx.stroke()
                    if (minutes >= 4) {
                        const g = ctx.createConicalGradient(c, c, Math.PI / 2)
                        g.addColorStop(0, "#8B5CF6"); g.addColorStop(0.5, "#EC4899"); g.addColorStop(1, "#8B5CF6")
                        ctx.strokeStyle = g
                        ctx.beginPath(); ctx.arc(c, c, r, at(4), at(minutes)); ctx.stroke()
                    }
                    for (let m = 0; m <= 15; ++m) {
                        const a = at(m)
                        const selected = m === minutes
                        const inner = selected ? r - 28 : r - 22
                        ctx.lineWidth = selected ? 3 : 2
                        ctx.strokeStyle = selected ? "white" : m < 4 ? Qt.rgba(0.5, 0.5, 0.5, dialog.dark ? 0.1 : 0.2) : dialog.greyInk
                        ctx.beginPath()
                        ctx.moveTo(c + Math.cos(a) * inner, c + Math.sin(a) * inner)
                        ctx.lineTo(c + Math.cos(a) * (r - 18), c + Math.sin(a) * (r - 18))
                        ctx.stroke()
                    }
                    for (const m of [0, 4, 5, 10, 15]) {
                        const a = at(m)
                        const selected = m === minutes
                        ctx.font = (selected ? "bold " : "") + "11px Urbanist"
                        ctx.fillStyle = selected ? dialog.violetText : m < 4 ? dialog.greyInk : dialog.muted
                        ctx.textAlign = "center"
                        ctx.textBaseline = "middle"
                        ctx.fillText(String(m), c + Math.cos(a) * (r + 24), c + Math.sin(a) * (r + 24))
                    }
                    const k = at(minutes)
                    const kx = c + Math.cos(k) * r, ky = c + Math.sin(k) * r
                    ctx.fillStyle = Qt.rgba(0.61, 0.15, 0.69, 0.5)
                    ctx.beginPath(); ctx.arc(kx, ky, 12, 0, 2 * Math.PI); ctx.fill()
                    ctx.fillStyle = "white"
                    ctx.beginPath(); ctx.arc(kx, ky, 10, 0, 2 * Math.PI); ctx.fill()
                    ctx.fillStyle = "#8B5CF6"
                    ctx.beginPath(); ctx.arc(kx, ky, 4, 0, 2 * Math.PI); ctx.fill()
                }
            }

            Rectangle {
                width: 110; height: 110; radius: 55
                anchors.centerIn: parent
                border.width: 2
                border.color: Qt.rgba(0.61, 0.15, 0.69, 0.4)
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0.48, 0.12, 0.64, 0.3) }
                    GradientStop { position: 1; color: Qt.rgba(0.29, 0.08, 0.55, 0.1) }
                }
                Column {
                    anchors.centerIn: parent
                    Text {
                        objectName: "durationValue"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: dialog.selectedDuration
                        font.family: "Urbanist"
                        font.pixelSize: 44
                        font.bold: true
                        lineHeight: 1
                        color: dialog.ink
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "min"
                        font.pixelSize: 14
                        color: dialog.muted
                    }
                }
            }

            MouseArea {
                // The dial is turned with the mouse; the minus and plus buttons below do the same for the keyboard.
                Accessible.ignored: true
                anchors.fill: parent
                function pick(mouse) {
                    const m = MeditationRules.dialMinutes(mouse.x, mouse.y, width)
                    if (m !== dialog.selectedDuration) dialog.selectedDuration = m
                }
                onPressed: mouse => pick(mouse)
                onPositionChanged: mouse => pick(mouse)
            }
        }

        Item { width: 1; height: 24 }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            MeditationRoundButton {
                accessibleName: "Shorter"
                objectName: "durationMinus"
                glyph: "remove"
                diameter: 44
                enabledLook: dialog.selectedDuration > 4
                action: enabledLook ? () => dialog.selectedDuration -= 1 : null
            }
            Rectangle {
                width: 140; height: 40; radius: 20
                color: Qt.rgba(0.61, 0.15, 0.69, 0.15)
                Text {
                    objectName: "durationName"
                    anchors.centerIn: parent
                    text: MeditationRules.lengthName(dialog.selectedDuration)
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: dialog.violetText
                }
            }
            MeditationRoundButton {
                accessibleName: "Longer"
                objectName: "durationPlus"
                glyph: "add"
                diameter: 44
                enabledLook: dialog.selectedDuration < 15
                action: enabledLook ? () => dialog.selectedDuration += 1 : null
            }
        }

        Item { width: 1; height: 20 }

        ZqHoverable {
            accessibleName: dialog.showPrompt ? "Custom focus" : "Set a focus (optional)"
            objectName: "focusToggle"
            anchors.horizontalCenter: parent.horizontalCenter
            radius: 12
            implicitWidth: toggleRow.implicitWidth + 24
            implicitHeight: 34
            action: () => dialog.showPrompt = !dialog.showPrompt
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: dialog.showPrompt ? Qt.rgba(0.61, 0.15, 0.69, 0.2) : "transparent"
                border.color: Qt.rgba(0.61, 0.15, 0.69, dialog.showPrompt ? 0.4 : 0.2)
            }
            Row {
                id: toggleRow
                anchors.centerIn: parent
                spacing: 6
                MaterialIcon { name: dialog.showPrompt ? "edit_note" : "auto_awesome"; size: 18; color: dialog.violetText; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: dialog.showPrompt ? "Custom focus" : "Set a focus (optional)"
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: dialog.violetText
                    anchors.verticalCenter: parent.verticalCenter
                }
                MaterialIcon { visible: !dialog.showPrompt; name: "expand_more"; size: 16; color: dialog.violetSoft; anchors.verticalCenter: parent.verticalCenter }
            }
        }

        Item { width: 1; height: dialog.showPrompt ? 12 : 0 }

        Column {
            visible: dialog.showPrompt
            width: parent.width
            spacing: 4
            AppTextArea {
                id: focusField
                objectName: "focusField"
                width: parent.width
                font.pixelSize: 14
                placeholderText: "e.g. Help me release anxiety, focus on gratitude..."
                onTextChanged: if (length > 200) remove(200, length)
            }
            Text {
                anchors.right: parent.right
                text: focusField.length + "/200"
                font.pixelSize: 11
                color: dialog.greyInk
            }
        }

        Item { width: 1; height: 20 }

        Row {
            width: parent.width
            spacing: 12
            ZqHoverable {
                accessibleName: "Cancel"
                objectName: "durationCancel"
                width: (parent.width - 12) / 3
                implicitHeight: 48
                radius: 14
                action: () => dialog.close()
                Text {
                    anchors.centerIn: parent
                    text: "Cancel"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: dialog.muted
                }
            }
            ZqHoverable {
                accessibleName: "Generate"
                objectName: "durationGenerate"
                width: (parent.width - 12) * 2 / 3
                implicitHeight: 48
                radius: 14
                action: () => {
                    dialog.generated(dialog.selectedDuration, MeditationRules.focusOf(focusField.text))
                    dialog.close()
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 14
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#8B5CF6" }
                        GradientStop { position: 1; color: "#6366F1" }
                    }
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    MaterialIcon { name: "self_improvement"; size: 22; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: "Generate"
                        font.pixelSize: 16
                        font.bold: true
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
