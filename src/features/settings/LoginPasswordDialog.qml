import QtQuick
import QtQuick.Layouts
import Quarnhold

// The journal lock's check on this computer: the person's login password, typed into the
// app's own dialog. Return unlocks, Escape cancels.
Rectangle {
    id: dialog
    objectName: "loginPasswordDialog"
    required property LoginPasswordPrompt prompt

    implicitWidth: 400
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: AppThemeService.sheetBackground
    border.color: AppThemeService.dividerColor

    Keys.onEscapePressed: dialog.prompt.cancel()
    Component.onCompleted: field.forceInputFocus()

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        Text {
            objectName: "loginPasswordReason"
            Layout.fillWidth: true
            text: dialog.prompt.reason
            wrapMode: Text.Wrap
            font.family: ZqDtText.title.family
            font.pixelSize: 18
            font.weight: Font.Bold
            color: AppThemeService.textPrimary
        }
        Text {
            Layout.fillWidth: true
            text: "Type the password you log in to this computer with."
            wrapMode: Text.Wrap
            font.family: ZqDtText.body.family
            font.pixelSize: 14
            color: AppThemeService.textSecondary
        }
        ZqTextField {
            id: field
            objectName: "loginPasswordField"
            Layout.fillWidth: true
            icon: "fingerprint"
            secret: true
            enabled: !dialog.prompt.checking
            hint: "Login password"
            Accessible.role: Accessible.EditableText
            Accessible.name: "Login password"
            onSubmitted: text => dialog.prompt.submit(text)
        }
        Text {
            objectName: "loginPasswordError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.prompt.error
            wrapMode: Text.Wrap
            font.family: ZqDtText.body.family
            font.pixelSize: 13
            color: AppThemeService.dangerColor
            Accessible.role: Accessible.AlertMessage
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppPushButton {
                objectName: "loginPasswordCancel"
                text: "Cancel"
                onClicked: dialog.prompt.cancel()
            }
            AppPushButton {
                objectName: "loginPasswordUnlock"
                text: dialog.prompt.checking ? "Checking…" : "Unlock"
                highlighted: true
                enabled: field.text.length > 0 && !dialog.prompt.checking
                onClicked: dialog.prompt.submit(field.text)
            }
        }
    }
    Connections {
        target: dialog.prompt
        // A wrong password is cleared for the next try.
        function onChanged() {
            if (dialog.prompt.error.length > 0 && !dialog.prompt.checking) {
                field.text = ""
                field.forceInputFocus()
            }
        }
    }
}
