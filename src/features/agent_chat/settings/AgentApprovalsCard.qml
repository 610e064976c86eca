import QtQuick
import QtQuick.Layouts
import Quarnhold

// How far agents may go without asking, for the person's account.
AgentSettingsCard {
    id: root
    objectName: "approvals_card"
    icon: "verified_user"
    title: approvals.title
    subtitle: "The same setting as on the web. Every agent follows it — here, on the web and from Claude or Codex. When a job needs more, it asks you once, on its Activity card."

    AgentApprovalsCardState {
        id: approvals
        Component.onCompleted: load()
    }

    ApprovalModeChoice { Layout.bottomMargin: 8 }

    AgentCardLoading { visible: approvals.loading }

    component SwitchRow: RowLayout {
        id: switchRow
        property string title
        property string detail
        property bool on
        property var onChange: null
        property bool interactive: true
        Layout.fillWidth: true
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text { Layout.fillWidth: true; text: switchRow.title; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textPrimary; wrapMode: Text.Wrap }
            Text { Layout.fillWidth: true; text: switchRow.detail; font.pixelSize: 11; color: AppThemeService.textSecondary; wrapMode: Text.Wrap }
        }
        ZqSwitch {
            accessibleName: switchRow.title
            checked: switchRow.on
            interactive: switchRow.interactive
            onToggled: (value) => switchRow.onChange(value)
        }
    }

    SwitchRow {
        objectName: "spend_row"
        visible: !approvals.loading
        title: "Let each job spend without asking"
        detail: "Up to the credits below per job, on any surface. Past it, the job asks you once for more."
        on: approvals.spendOn
        interactive: !approvals.saving && approvals.hasPolicy
        onChange: (value) => approvals.setSpend(value)
    }
    RowLayout {
        visible: !approvals.loading && approvals.spendOn
        spacing: 10
        Text { text: "Credits per job"; font.pixelSize: 12; color: AppThemeService.textSecondary }
        AppTextField {
            objectName: "per_job_field"
            Layout.preferredWidth: 90
            implicitHeight: 34
            topPadding: 6
            bottomPadding: 6
            font.pixelSize: 13
            enabled: !approvals.saving
            inputMethodHints: Qt.ImhDigitsOnly
            text: approvals.perJobText
            onTextEdited: approvals.perJobText = text
            onAccepted: approvals.savePerJobIfChanged()
            onActiveFocusChanged: if (!activeFocus) approvals.savePerJobIfChanged()
        }
        Text {
            visible: approvals.saving || approvals.saved
            text: approvals.saving ? "Saving" : "Saved"
            font.pixelSize: 12
            color: approvals.saving ? AppThemeService.textSecondary : AgentCardTone.statusColor("good", AppThemeService.isLightMode)
        }
    }
    SwitchRow {
        objectName: "publish_row"
        visible: !approvals.loading
        title: "Let it post to the Quarnhold feed without asking"
        detail: "Only the Quarnhold feed. Anywhere else, and deleting a post, still stops and asks."
        on: approvals.publishOn
        interactive: !approvals.saving && approvals.hasPolicy
        onChange: (value) => approvals.setPublish(value)
    }
    Text {
        objectName: "approvals_error"
        visible: approvals.error !== "" && !approvals.loading
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: approvals.error
        font.pixelSize: 12
        color: AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
    }
}
