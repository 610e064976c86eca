import QtQuick
import QtQuick.Controls
import Quarnhold

// The button under the chat's video cards: filled teal when primary, outlined otherwise; a
// spinner takes the icon's place while busy. Without an action it is inert.
AbstractButton {
    id: button
    required property string label
    property string iconName: ""
    property var onTap: null
    property bool busy: false
    property bool primary: false

    readonly property bool dark: !AppThemeService.isLightMode
    enabled: typeof onTap === "function"
    onClicked: if (typeof onTap === "function") onTap()

    topPadding: primary ? 12 : 11
    bottomPadding: topPadding
    leftPadding: primary ? 14 : 10
    rightPadding: leftPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding

    background: Rectangle {
        radius: 12
        border.width: button.primary ? 0 : 1
        border.color: AppThemeService.cardBorderColor
        color: button.primary ? "transparent" : (button.dark ? Qt.rgba(0x15 / 255, 0x1C / 255, 0x28 / 255, 0.92) : "#F8FAFC")
        gradient: button.primary ? teal : null
        Gradient {
            id: teal
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: button.dark ? "#14B8A6" : "#0F766E" }
            GradientStop { position: 1; color: button.dark ? "#0F766E" : "#115E59" }
        }
    }

    contentItem: Row {
        spacing: button.busy || button.iconName !== "" ? (button.primary ? 8 : 6) : 0
        Item {
            width: childrenRect.width
            height: label.height
            visible: button.busy || button.iconName !== ""
            ZqSpinner {
                objectName: "actionSpinner"
                visible: button.busy
                anchors.verticalCenter: parent.verticalCenter
                width: button.primary ? 18 : 16
                height: width
                stroke: button.primary ? 2.2 : 2
                color: button.primary ? Qt.rgba(1, 1, 1, 0.95) : AppThemeService.textSecondary
            }
            MaterialIcon {
                objectName: "actionIcon"
                visible: !button.busy && button.iconName !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: button.iconName
                size: button.primary ? 18 : 17
                color: button.primary ? "white" : "#64748B"
            }
        }
        Text {
            id: label
            objectName: "actionLabel"
            width: Math.min(implicitWidth, button.availableWidth - x)
            text: button.label
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: button.primary ? 12.5 : 12
            font.weight: button.primary ? Font.Bold : Font.DemiBold
            font.letterSpacing: button.primary ? 0.15 : 0
            color: button.primary ? "white" : AppThemeService.textPrimary
        }
    }
}
