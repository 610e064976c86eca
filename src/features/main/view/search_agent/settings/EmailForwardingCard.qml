import QtQuick
import QtQuick.Layouts
import Quarnhold

// Forwarding email so the companion catches what people ask of the person.
AgentSettingsCard {
    id: root
    objectName: "email_card"
    icon: "mail_outline"
    title: "Email"
    subtitle: "Forward your email here and I'll catch what people ask you to do, like bills to pay and emails to answer."

    EmailForwardingCardState {
        id: email
        Component.onCompleted: load()
    }

    Text {
        visible: email.loading
        text: "Loading…"
        font.pixelSize: 12
        color: AppThemeService.textSecondary
    }
    RowLayout {
        visible: !email.loading && email.loadError !== ""
        Layout.fillWidth: true
        Text {
            objectName: "email_error"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: email.loadError
            font.pixelSize: 12
            color: AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
        }
        AgentCardTextButton { label: "Try again"; primary: true; action: () => email.load() }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        MaterialIcon { name: "lock_outline"; size: 14; color: AppThemeService.textSecondary }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "New emails are read by an AI model to find asks and plans. We keep only the tasks, never your emails."
            font.pixelSize: 11
            color: AppThemeService.textSecondary
        }
    }
}
