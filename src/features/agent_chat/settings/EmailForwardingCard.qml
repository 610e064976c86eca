import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// Forwarding email so the companion catches what people ask of the person.
AgentSettingsCard {
    id: root
    objectName: "email_card"
    icon: "mail_outline"
    title: "Email"
    subtitle: "Forward your email here and I'll catch what people ask you to do, like bills to pay and emails to answer."
    border.color: email.working ? Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.35)
                                : AppThemeService.cardBorderColor

    readonly property color bad: AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
    readonly property color cyan: "#06B6D4"
    function pillTint(name) {
        if (name === "amber") return "#F5A524"
        if (name === "cyan") return "#06B6D4"
        if (name === "green") return "#10B981"
        return AppThemeService.textSecondary
    }

    EmailForwardingCardState {
        id: email
        Component.onCompleted: start()
        onQuestion: (text) => confirm.ask(text)
    }

    actions: Rectangle {
        objectName: "email_pill"
        visible: !email.loading
        readonly property color tint: root.pillTint(email.pillColor)
        width: pillText.implicitWidth + 16
        height: 22
        radius: 11
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.45)
        Text { id: pillText; anchors.centerIn: parent; text: email.pillText; font.pixelSize: 11; font.weight: Font.DemiBold; color: parent.tint }
    }

    component Small: Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: AppThemeService.textSecondary
    }
    component CopyBox: Rectangle {
        id: box
        property string value: ""
        property string tag: ""
        property bool big: false
        Layout.fillWidth: true
        implicitHeight: big ? 54 : 38
        radius: 8
        color: "transparent"
        border.color: big ? Qt.rgba(0.024, 0.714, 0.831, 0.5) : AppThemeService.cardBorderColor
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 4
            TextEdit {
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                text: box.value
                font.family: AppThemeService.monoFamily
                font.pixelSize: box.big ? 22 : 12
                font.letterSpacing: box.big ? 3 : 0
                color: AppThemeService.textPrimary
                clip: true
            }
            AgentCardTextButton {
                label: email.copied === box.tag ? "Copied" : "Copy"
                icon: email.copied === box.tag ? "check" : "content_copy"
                action: () => email.copy(box.value, box.tag)
            }
        }
    }

    Small { visible: email.loading; text: "Loading…" }
    RowLayout {
        visible: !email.loading && email.loadError !== ""
        Layout.fillWidth: true
        Small { objectName: "email_error"; text: email.loadError; color: root.bad }
        AgentCardTextButton { visible: !email.unavailable; label: "Try again"; primary: true; action: () => email.load() }
    }
    AgentCardTextButton {
        objectName: "email_get_address"
        visible: !email.loading && email.loadError === "" && !email.hasAddress
        label: email.busy ? "Getting your address…" : "Get my forwarding address"
        primary: true
        enabledState: !email.busy
        action: () => email.getAddress()
    }

    ColumnLayout {
        visible: !email.loading && email.loadError === "" && email.hasAddress
        Layout.fillWidth: true
        spacing: 8
        CopyBox { value: email.address; tag: "addr" }
        Small { visible: email.state === "confirm_code" && email.code !== ""; text: "Type this code in Gmail to finish:" }
        CopyBox { visible: email.state === "confirm_code" && email.code !== ""; value: email.code; tag: "code"; big: true }
        Small { visible: email.state === "confirm_link" && email.confirmLink !== ""; text: "Yahoo sent a link to check this address. Open it to finish:" }
        AgentCardTextButton {
            visible: email.state === "confirm_link" && email.confirmLink !== ""
            label: "Finish in Yahoo"
            icon: "open_in_new"
            primary: true
            action: () => email.open(email.confirmLink)
        }
        ColumnLayout {
            visible: !email.working && email.state !== "paused"
            Layout.fillWidth: true
            spacing: 6
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: [["gmail", "Gmail"], ["outlook", "Outlook"], ["yahoo", "Yahoo"], ["icloud", "iCloud"], ["other", "Other"]]
                    delegate: Rectangle {
                        required property var modelData
                        readonly property bool chosen: email.provider === modelData[0]
                        width: chip.implicitWidth + 20
                        height: 26
                        radius: 13
                        color: chosen ? Qt.rgba(0.024, 0.714, 0.831, 0.15) : "transparent"
                        border.color: AppThemeService.cardBorderColor
                        Text { id: chip; anchors.centerIn: parent; text: modelData[1]; font.pixelSize: 12; color: AppThemeService.textPrimary }
                        ZqPressArea { name: modelData[1]; checkable: true; checked: chosen; anchors.fill: parent; onClicked: email.pickProvider(modelData[0]) }
                    }
                }
            }
            RowLayout {
                visible: email.guide.needsComputer
                spacing: 6
                MaterialIcon { name: "computer"; size: 14; color: AppThemeService.textSecondary }
                Small { text: "Do this on a computer. The phone app can't set up forwarding." }
            }
            Small { visible: email.guide.note !== ""; text: email.guide.note }
            Repeater {
                model: email.guide.steps
                delegate: ColumnLayout {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Small { text: (index + 1) + ". " + modelData; color: AppThemeService.textPrimary }
                    AgentCardTextButton {
                        visible: index === email.guide.openStep
                        label: email.guide.openLabel
                        icon: "open_in_new"
                        primary: true
                        action: () => email.open(email.guide.url)
                    }
                }
            }
        }
        Small { visible: email.caughtLine !== ""; text: email.caughtLine; color: AppThemeService.textPrimary }
        Repeater {
            model: email.pending
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                Small { text: email.pendingLine(modelData); textFormat: Text.StyledText; color: AppThemeService.textPrimary }
                AgentCardTextButton { label: "Allow"; primary: true; enabledState: !email.busy; action: () => email.decide(modelData, true) }
                AgentCardTextButton { label: "Ignore"; enabledState: !email.busy; action: () => email.decide(modelData, false) }
            }
        }
        Text {
            visible: email.senders.length > 0
            text: "Who sends here"
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: AppThemeService.textPrimary
        }
        Repeater {
            model: email.senders
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Text { text: modelData.sender; font.pixelSize: 12; font.weight: Font.Bold; font.strikeout: modelData.blocked; color: AppThemeService.textPrimary; elide: Text.ElideRight; Layout.fillWidth: true }
                    Small { text: modelData.blocked ? "Blocked" : modelData.via ? "Forwards here" : "Sent mail here"; font.pixelSize: 11 }
                }
                AgentCardTextButton {
                    label: modelData.blocked ? "Unblock" : "Block"
                    accessibleName: "Block " + modelData.sender
                    checkable: true
                    checked: modelData.blocked
                    enabledState: !email.busy
                    action: () => email.block(modelData.sender, !modelData.blocked)
                }
            }
        }
        Small { visible: email.actionError !== ""; text: email.actionError; color: root.bad }
        RowLayout {
            spacing: 4
            AgentCardTextButton { label: "New address"; enabledState: !email.busy; action: () => email.rotate() }
            AgentCardTextButton { label: "Turn off"; enabledState: !email.busy; action: () => email.turnOff() }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        MaterialIcon { name: "lock_outline"; size: 14; color: AppThemeService.textSecondary }
        Small {
            text: "New emails are read by an AI model to find asks and plans. We keep only the tasks, never your emails."
            font.pixelSize: 11
        }
    }

    Popup {
        id: confirm
        PopupNode { popup: confirm; name: confirm.text }
        focus: true
        property string text: ""
        property bool ok: false
        function ask(t) { text = t; ok = false; open() }
        onClosed: email.answer(ok)
        parent: Overlay.overlay
        modal: true
        dim: true
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min(parent ? parent.width - 48 : 420, 420)
        padding: 18
        background: Rectangle { color: AppThemeService.sheetBackground; radius: 14 }
        ColumnLayout {
            width: parent.width
            spacing: 12
            Small {
                color: AppThemeService.textPrimary
                font.pixelSize: 13
                text: confirm.text
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton { label: "Cancel"; action: () => confirm.close() }
                AgentCardTextButton {
                    label: "OK"
                    primary: true
                    action: () => { confirm.ok = true; confirm.close() }
                }
            }
        }
    }
}
