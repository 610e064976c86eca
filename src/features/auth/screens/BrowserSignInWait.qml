import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// While the browser step runs: what is happening, the page's address to copy or open again
// (for when no browser came up), and a way back.
Rectangle {
    id: dialog
    objectName: "browserSignInWait"
    required property AuthController controller

    readonly property var palette: AuthPalette.of(AppThemeService.isLightMode)
    readonly property bool hasAddress: controller.signInAddress.length > 0

    implicitWidth: Math.min(440, Window.width - 48)
    implicitHeight: column.implicitHeight + 48
    color: AppThemeService.scaffoldBackground
    border.width: 1
    border.color: AppThemeService.cardBorderColor
    radius: 20

    // The keyboard starts on the address's first control once there is one, else on Cancel.
    function placeKeyboard() {
        if (hasAddress) copyButton.forceActiveFocus(Qt.OtherFocusReason)
        else cancelPress.forceActiveFocus(Qt.OtherFocusReason)
    }
    Component.onCompleted: Qt.callLater(placeKeyboard)
    onHasAddressChanged: if (hasAddress && cancelPress.activeFocus) placeKeyboard()

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 14

        RowLayout {
            spacing: 12
            BusyIndicator {
                objectName: "browserSignInSpinner"
                running: true
                implicitWidth: 28
                implicitHeight: 28
                palette.dark: AppThemeService.isLightMode ? "#1a1a2e" : "#ffffff"
            }
            Text {
                objectName: "browserSignInTitle"
                Layout.fillWidth: true
                text: "Waiting for your browser…"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                color: dialog.palette.primaryText
                font.pixelSize: 18
                font.bold: true
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: "browserSignInHint"
            Layout.fillWidth: true
            text: dialog.hasAddress ? "Finish signing in on the page that opened. No browser came up? Open this address yourself:"
                                    : "Getting the sign-in page ready…"
            color: dialog.palette.secondaryText
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        TextEdit {
            objectName: "browserSignInAddress"
            Layout.fillWidth: true
            visible: dialog.hasAddress
            text: dialog.controller.signInAddress
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            color: dialog.palette.primaryText
            selectionColor: AppColors.buttonColor
            selectedTextColor: "white"
            // The interface face, as the lines above: the generic monospace family resolves to
            // whatever the machine has, and drew the digits far apart.
            font.pixelSize: 13
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            visible: dialog.hasAddress
            AppButton {
                id: copyButton
                objectName: "browserSignInCopy"
                Layout.fillWidth: true
                label: "Copy address"
                onTapped: dialog.controller.copySignInAddress()
            }
            AppButton {
                objectName: "browserSignInOpen"
                Layout.fillWidth: true
                label: "Open again"
                onTapped: dialog.controller.openSignInAddress()
            }
        }
        Text {
            objectName: "browserSignInCancel"
            Layout.alignment: Qt.AlignHCenter
            text: "Cancel"
            color: dialog.palette.linkViolet
            font.pixelSize: 15
            font.bold: true
            ZqPressArea {
                id: cancelPress
                objectName: "browserSignInCancelPress"
                anchors.fill: parent
                anchors.margins: -8
                name: parent.text
                onClicked: dialog.controller.cancelBrowserSignIn()
            }
        }
    }
}
