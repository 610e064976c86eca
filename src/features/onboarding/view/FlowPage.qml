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
    default property alias content: body.data
    signal proceed()

    color: "#0b0f24"
    gradient: Gradient {
        GradientStop { position: 0; color: "#151a38" }
        GradientStop { position: 1; color: "#05060d" }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 16
        OnboardingProgress { step: page.step; Layout.alignment: Qt.AlignHCenter }
        Text {
            Layout.fillWidth: true
            text: page.title
            color: "white"
            font.pixelSize: 30
            font.weight: Font.ExtraBold
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            text: page.subtitle
            color: "#c9cbe0"
            font.pixelSize: 15
            wrapMode: Text.WordWrap
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ColumnLayout {
                id: body
                width: parent.width
                spacing: 14
            }
        }
        Button {
            id: cta
            objectName: "flowContinue"
            Layout.fillWidth: true
            implicitHeight: 54
            enabled: page.ctaEnabled
            onClicked: page.proceed()
            background: Rectangle {
                radius: 27
                color: cta.enabled ? "#8B5CF6" : "#3a3f52"
            }
            contentItem: Text {
                text: page.ctaLabel + (cta.enabled ? "  →" : "")
                color: cta.enabled ? "white" : "#9aa0ad"
                font.pixelSize: 16
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
