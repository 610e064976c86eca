import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// "What I know about you": the model of the person's life the server rewrites each night.
Rectangle {
    id: root
    objectName: "life_model_screen"
    color: AppThemeService.scaffoldBackground

    LifeModelScreenState {
        id: life
        Component.onCompleted: load()
        onMessage: (text) => AppToasts.error(text)
    }

    ZqIconButton {
        objectName: "life_model_back"
        x: 12
        y: 12
        icon: "arrow_back"
        tooltip: "Back"
        action: () => Navigation.back()
    }

    ZqSpinner {
        visible: life.loading
        anchors.centerIn: parent
        width: 28
        height: 28
        color: AppThemeService.accentColor
    }
    Text {
        objectName: "life_model_error"
        visible: !life.loading && life.error !== ""
        anchors.centerIn: parent
        text: life.error
        font.pixelSize: 14
        color: AppThemeService.textSecondary
    }
    Column {
        objectName: "life_model_empty"
        visible: !life.loading && life.error === "" && life.empty
        anchors.centerIn: parent
        width: Math.min(root.width - 64, 440)
        spacing: 14
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "nightlight_round"
            size: 44
            color: AppThemeService.accentColor
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "I haven't had my first night of learning yet.\nJournal today — I consolidate what I learn about you while you sleep."
            font.pixelSize: 15
            lineHeight: 1.35
            color: AppThemeService.textPrimary
        }
    }

    Flickable {
        visible: !life.loading && life.error === "" && !life.empty
        anchors.fill: parent
        anchors.topMargin: 60
        contentHeight: truths.implicitHeight + 40
        clip: true
        ColumnLayout {
            id: truths
            x: (parent.width - width) / 2
            width: Math.min(parent.width - 40, 720)
            spacing: 10
            Text { text: "What I know about you"; font.pixelSize: 26; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Text {
                visible: life.truths.length > 0
                text: "What I hold true (tap to edit)"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
            }
            Repeater {
                model: life.truths
                delegate: Rectangle {
                    id: truth
                    required property var modelData
                    Layout.fillWidth: true
                    implicitHeight: truthRow.implicitHeight + 20
                    radius: 12
                    color: AppThemeService.cardColor
                    border.color: AppThemeService.cardBorderColor
                    RowLayout {
                        id: truthRow
                        x: 12
                        y: 10
                        width: parent.width - 24
                        AgentTag { text: truth.modelData.kind; accent: true }
                        Text { Layout.fillWidth: true; wrapMode: Text.Wrap; text: truth.modelData.text; font.pixelSize: 13; color: AppThemeService.textPrimary }
                        MaterialIcon { name: "edit"; size: 16; color: AppThemeService.textSecondary }
                    }
                    TapHandler { onTapped: editDialog.ask(truth.modelData.text) }
                }
            }
        }
    }

    Popup {
        id: editDialog
        property string original
        function ask(text) { original = text; field.text = text; open() }
        parent: Overlay.overlay
        modal: true
        dim: true
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: 440
        padding: 18
        background: Rectangle { color: AppThemeService.sheetBackground; radius: 14 }
        onOpened: field.forceActiveFocus()
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Text { text: "Edit what I hold true"; font.pixelSize: 16; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            AppTextArea { id: field; Layout.fillWidth: true; Layout.preferredHeight: 96 }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton {
                    label: "Forget this"
                    tint: AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
                    action: () => { life.forgetTruth(editDialog.original); editDialog.close() }
                }
                AgentCardTextButton {
                    label: "Save"
                    primary: true
                    action: () => { life.saveTruth(editDialog.original, field.text); editDialog.close() }
                }
            }
        }
    }
}
