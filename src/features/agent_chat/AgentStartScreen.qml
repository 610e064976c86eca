import QtQuick
import QtQuick.Layouts
import Quarnhold

// The start screen of an empty chat: the agent's face and words, and up to three starter
// questions just above the composer (placeholders while openers load).
Item {
    id: root

    required property StartScreenPresenter presenter
    property real windowWidth: width
    readonly property color accent: AppThemeService.accentColor

    implicitHeight: column.implicitHeight + 110

    ColumnLayout {
        id: column
        anchors { bottom: parent.bottom; bottomMargin: 30; horizontalCenter: parent.horizontalCenter }
        width: Math.min(root.width - 32, 760)
        spacing: 0

        Item {
            id: header
            objectName: "start_header"
            Layout.fillWidth: true
            implicitHeight: headerColumn.implicitHeight
            scale: 0
            opacity: 0
            Component.onCompleted: growIn.start()
            ParallelAnimation {
                id: growIn
                NumberAnimation { target: header; property: "scale"; to: 1; duration: 800; easing.type: Easing.OutBack }
                NumberAnimation { target: header; property: "opacity"; to: 1; duration: 800; easing.type: Easing.OutBack }
            }
            ColumnLayout {
                id: headerColumn
                width: parent.width
                spacing: 0
                Item { Layout.preferredHeight: root.windowWidth < 580 ? 16 : 24 }
                AgentFace {
                    objectName: "start_face"
                    Layout.alignment: Qt.AlignHCenter
                    size: root.presenter.faceSize(root.windowWidth)
                }
                Item { Layout.preferredHeight: root.windowWidth < 580 ? 10 : 16 }
                Text {
                    objectName: "start_title"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: root.presenter.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppThemeService.textPrimary
                    font.pixelSize: root.presenter.titleSize
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "start_tagline"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: root.presenter.tagline
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppThemeService.textSecondary
                }
            }
        }

        Item { Layout.preferredHeight: 20 }

        Column {
            objectName: root.presenter.waiting ? "openers-pending" : "openers"
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: root.presenter.waiting ? 3 : root.presenter.questions
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    required property int index
                    readonly property bool placeholder: root.presenter.waiting
                    objectName: placeholder ? "opener_placeholder_" + index : "starter_" + index
                    width: parent.width
                    height: 52
                    radius: 14
                    color: AppThemeService.isLightMode ? Qt.rgba(1, 1, 1, placeholder ? 0.96 : 0.9)
                                                       : Qt.rgba(1, 1, 1, placeholder ? 0.08 : 0.05)
                    border.color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, placeholder ? 0.18 : 0.35)
                    Text {
                        objectName: "starter_text_" + card.index
                        visible: !card.placeholder
                        anchors { left: parent.left; right: arrow.left; verticalCenter: parent.verticalCenter; margins: 14 }
                        text: card.placeholder ? "" : card.modelData
                        textFormat: Text.PlainText
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        color: AppThemeService.textPrimary
                    }
                    Text {
                        id: arrow
                        visible: !card.placeholder
                        anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                        text: "\u2197"
                        color: root.accent
                    }
                    Rectangle {
                        visible: card.placeholder
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 14 }
                        height: 20
                        radius: 6
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.15) }
                            GradientStop { position: 0.5; color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.35) }
                            GradientStop { position: 1; color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.15) }
                        }
                    }
                    ZqPressArea {
                        name: card.placeholder ? "" : card.modelData
                        anchors.fill: parent
                        enabled: !card.placeholder
                        onClicked: root.presenter.choose(card.modelData)
                    }
                }
            }
        }
    }
}
