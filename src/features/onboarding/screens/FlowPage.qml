import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The frame of a first-time flow step: backdrop, step indicator, heading, scrolling content
// and the bottom button.
Rectangle {
    id: page
    required property int step
    required property string title
    required property string subtitle
    property string ctaLabel: "Continue"
    property bool ctaEnabled: true
    // A step that can be left shows a back arrow at its top.
    property bool backShown: false
    default property alias content: body.data
    signal proceed()
    signal back()

    color: AppThemeService.scaffoldBackground
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.tint(AppThemeService.scaffoldBackground, Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.12)) }
        GradientStop { position: 1; color: AppThemeService.scaffoldBackground }
    }

    // The step's content scrolls: what Tab reaches is brought into view above the button.
    ZqKeyboardFocus { home: page }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 16
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(progress.implicitHeight, page.backShown ? 36 : 0)
            MaterialIcon {
                objectName: "flowBack"
                visible: page.backShown
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow_back_rounded"
                size: 26
                color: AppThemeService.iconColor
                ZqPressArea {
                    objectName: "flowBackPress"
                    anchors.fill: parent
                    anchors.margins: -6
                    name: "Back"
                    ringRadius: width / 2
                    enabled: page.backShown
                    onClicked: page.back()
                }
            }
            OnboardingProgress { id: progress; step: page.step; anchors.centerIn: parent }
        }
        Text {
            Layout.fillWidth: true
            text: page.title
            Accessible.role: Accessible.Heading
            Accessible.name: text
            color: AppThemeService.textPrimary
            font.pixelSize: 30
            font.weight: Font.ExtraBold
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            text: page.subtitle
            color: AppThemeService.textSecondary
            font.pixelSize: 15
            wrapMode: Text.WordWrap
        }
        ScrollView {
            objectName: "flowScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // A scope of its own: what a step marks with `focus` has the keyboard when it opens.
            focus: true
            // Named by the step's question: the keyboard lands on the step's first control, and a
            // screen reader says the group it enters before the control.
            Accessible.name: page.title
            Accessible.description: page.subtitle
            clip: true
            contentWidth: availableWidth
            ColumnLayout {
                id: body
                width: parent.width
                spacing: 14
            }
        }
        AppPushButton {
            id: cta
            objectName: "flowContinue"
            Layout.fillWidth: true
            implicitHeight: 54
            highlighted: true
            enabled: page.ctaEnabled
            text: page.ctaLabel + (enabled ? "  →" : "")
            Accessible.name: page.ctaLabel
            font.pixelSize: 16
            onClicked: page.proceed()
        }
    }
}
