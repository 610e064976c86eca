import QtQuick
import QtQuick.Controls
import Quarnhold

// The verification dialog: icon, title, scrolling message, the filled primary button and a
// text button.
Rectangle {
    id: dialog
    objectName: "verificationDialog"
    required property VerificationDialogController controller

    width: controller.widthFor(Window.width)
    height: Math.min(column.implicitHeight, dialog.controller.maxHeightFor(Window.height))
    color: AppThemeService.scaffoldBackground
    border.width: 1
    border.color: AppThemeService.cardBorderColor
    radius: 20
    Behavior on radius { NumberAnimation { duration: 200 } }

    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: ShadowEffect { blur: 20; verticalOffset: 10; color: Qt.rgba(0, 0, 0, 0.4) }

    Column {
        id: column
        width: parent.width

        Item { width: 1; height: 24 }
        Rectangle {
            objectName: "verificationIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 70
            height: 70
            radius: 35
            color: Qt.rgba(0x16 / 255, 0x1e / 255, 0x33 / 255, 0.5)
            MaterialIcon {
                anchors.centerIn: parent
                name: "email_outlined"
                size: 36
                color: "#5212d1"
            }
        }
        Item { width: 1; height: 16 }
        SubText {
            objectName: "verificationTitle"
            x: 24
            width: parent.width - 48
            text: dialog.controller.title
            size: 20
            weight: Font.Bold
            maxLines: 3
        }
        ScrollView {
            id: scroller
            x: 24
            width: parent.width - 48
            height: Math.min(message.implicitHeight + 32,
                             dialog.controller.maxHeightFor(Window.height) - 24 - 70 - 16 - 40 - 150)
            contentWidth: availableWidth
            Text {
                id: message
                objectName: "verificationMessage"
                y: 16
                width: scroller.availableWidth
                text: dialog.controller.message
                color: "#9b9b9b"
                font.pixelSize: 14
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.5
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
        Item { width: 1; height: 24 }
        AppButton {
            objectName: "verificationPrimary"
            x: 24
            width: parent.width - 48
            label: dialog.controller.primaryLabel
            onTapped: dialog.controller.primaryPressed()
        }
        Item { width: 1; height: 12 }
        Rectangle {
            objectName: "verificationSecondary"
            anchors.horizontalCenter: parent.horizontalCenter
            width: secondary.implicitWidth + 32
            height: secondary.implicitHeight + 16
            radius: 8
            color: "transparent"
            SubText {
                id: secondary
                anchors.centerIn: parent
                text: dialog.controller.secondaryLabel
                size: 14
                color: "#5212d1"
            }
            ZqPressArea { anchors.fill: parent; name: dialog.controller.secondaryLabel; onClicked: dialog.controller.secondaryPressed() }
        }
        Item { width: 1; height: 24 }
    }
}
