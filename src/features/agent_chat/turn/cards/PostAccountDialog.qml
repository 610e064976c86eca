import QtQuick
import QtQuick.Controls
import Quarnhold

// Which account of the avatar posts to one platform: typed here, saved on the avatar through
// the product server. The fields live only as long as the dialog.
Popup {
    id: dialog
    PopupNode { popup: dialog; name: dialog.setup && dialog.setup.title ? dialog.setup.title : "" }
    objectName: "postAccountDialog"
    focus: true
    required property SocialPostSheetController sheet
    property var setup: ({})
    property bool saving: false
    property string error: ""

    function openFor(platform) {
        const s = sheet.accountSetup(platform)
        if (!s.platform) return
        setup = s
        saving = false
        error = ""
        accountField.text = s.account
        nameField.text = s.name
        subredditField.text = s.subreddit
        open()
    }

    Connections {
        target: dialog.sheet
        function onAccountSaveFinished(platform, error) {
            if (!dialog.visible || platform !== dialog.setup.platform) return
            if (error === "") {
                dialog.close()
                return
            }
            dialog.saving = false
            dialog.error = error
        }
    }

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    width: 380
    padding: 18
    modal: true
    dim: true
    closePolicy: saving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 14
        color: ZqDtColors.elevatedBg
        border.width: 1
        border.color: ZqDtColors.borderStrong
    }

    contentItem: Column {
        spacing: 10
        Text {
            width: parent.width
            text: dialog.setup.title || ""
            wrapMode: Text.Wrap
            font: ZqDtText.bodyStrong.font
            color: ZqDtText.bodyStrong.color
        }
        Text { text: dialog.setup.label || ""; font.pixelSize: 12; color: ZqDtText.caption.color }
        AppTextField {
            id: accountField
            objectName: "account_field"
            width: parent.width
            placeholderText: dialog.setup.placeholder || ""
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        }
        Text { visible: dialog.setup.showSubreddit === true; text: "Usual subreddit"; font.pixelSize: 12; color: ZqDtText.caption.color }
        AppTextField {
            id: subredditField
            objectName: "account_subreddit"
            visible: dialog.setup.showSubreddit === true
            width: parent.width
            placeholderText: "QuarnholdAI"
        }
        Text { visible: dialog.setup.showName === true; text: dialog.setup.nameLabel || ""; font.pixelSize: 12; color: ZqDtText.caption.color }
        AppTextField {
            id: nameField
            objectName: "account_name"
            visible: dialog.setup.showName === true
            width: parent.width
            placeholderText: dialog.setup.nameHint || ""
        }
        Text {
            width: parent.width
            text: dialog.setup.help || ""
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: ZqDtText.caption.color
        }
        Text {
            objectName: "account_error"
            width: parent.width
            visible: dialog.error !== ""
            text: dialog.error
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#F5B14C"
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            ZqGhostButton {
                objectName: "account_cancel"
                label: "Cancel"
                action: dialog.saving ? null : () => dialog.close()
            }
            ZqButton {
                objectName: "account_save"
                label: dialog.saving ? "Saving…" : "Save"
                action: dialog.saving ? null : () => {
                    dialog.saving = true
                    dialog.error = ""
                    dialog.sheet.saveAccount(dialog.setup.platform, accountField.text, nameField.text, subredditField.text)
                }
            }
        }
    }
}
