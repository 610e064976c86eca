import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The themes found in the journal, one page each, swiped sideways; a page's button closes the
// dialog with that theme's index.
Rectangle {
    id: dialog
    objectName: "journalThemeDialog"
    property var themes: []
    property string kindWord: "character"
    property string displayWord: "Character"
    property string accent: "#42A5F5"
    readonly property int current: pages.currentIndex

    implicitWidth: Math.max(360, (Window.window ? Window.window.width : 600) - 32)
    implicitHeight: (Window.window ? Window.window.height : 800) * 0.75
    radius: 20
    color: AppThemeService.sheetBackground
    border.color: dialog.accent
    border.width: 1

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                width: 40; height: 40; radius: 12
                color: Qt.rgba(Qt.color(dialog.accent).r, Qt.color(dialog.accent).g, Qt.color(dialog.accent).b, 0.18)
                MaterialIcon { anchors.centerIn: parent; name: dialog.kindWord === "character" ? "person_outline" : "menu_book"; size: 22; color: dialog.accent }
            }
            Column {
                Layout.fillWidth: true
                Text { objectName: "journalThemeTitle"; text: "Create Your " + dialog.displayWord; font.pixelSize: 18; font.bold: true; color: AppThemeService.textPrimary }
                Text { text: "Based on story insights"; font.pixelSize: 13; color: AppThemeService.textSecondary }
            }
            Rectangle {
                objectName: "journalThemeClose"
                width: 32; height: 32; radius: 16
                color: closeArea.containsMouse ? AppThemeService.cardColorElevated : "transparent"
                MaterialIcon { anchors.centerIn: parent; name: "close"; size: 20; color: AppThemeService.textSecondary }
                ZqPressArea { name: "Close"; id: closeArea; anchors.fill: parent; hoverEnabled: true; onClicked: Navigation.modals.closeTop() }
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            Repeater {
                model: dialog.themes.length
                delegate: Rectangle {
                    required property int index
                    width: index === dialog.current ? 48 : 16
                    height: 4; radius: 2
                    color: index === dialog.current ? dialog.accent : "#616161"
                }
            }
        }

        ListView {
            id: pages
            objectName: "journalThemePages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: dialog.themes
            delegate: Item {
                required property var modelData
                required property int index
                width: pages.width
                height: pages.height
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 4
                    spacing: 12
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        radius: 16
                        color: Qt.rgba(Qt.color(dialog.accent).r, Qt.color(dialog.accent).g, Qt.color(dialog.accent).b, 0.10)
                        border.color: Qt.rgba(Qt.color(dialog.accent).r, Qt.color(dialog.accent).g, Qt.color(dialog.accent).b, 0.35)
                        Flickable {
                            anchors.fill: parent
                            anchors.margins: 18
                            contentHeight: pageColumn.implicitHeight
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            Column {
                                id: pageColumn
                                width: parent.width
                                spacing: 10
                                Text {
                                    objectName: "journalThemeName" + index
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: modelData.name
                                    font.pixelSize: 20
                                    font.bold: true
                                    color: AppThemeService.textPrimary
                                }
                                Rectangle { width: 40; height: 3; radius: 1.5; color: dialog.accent }
                                Text {
                                    objectName: "journalThemeDescription" + index
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: modelData.description
                                    font.pixelSize: 15
                                    lineHeight: 1.3
                                    color: AppThemeService.textSecondary
                                }
                            }
                        }
                    }
                    AppPushButton {
                        objectName: "journalThemeGenerate" + index
                        Layout.fillWidth: true
                        Layout.preferredHeight: 48
                        highlighted: true
                        text: "✦  Generate " + dialog.displayWord
                        onClicked: Navigation.modals.closeTop(index)
                    }
                }
            }
        }

        RowLayout {
            visible: dialog.themes.length >= 2
            Layout.fillWidth: true
            Text { opacity: dialog.current === 0 ? 0.3 : 1; text: "‹ Previous"; font.pixelSize: 14; color: AppThemeService.textSecondary }
            Text {
                objectName: "journalThemePosition"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: (dialog.current + 1) + " of " + dialog.themes.length
                font.pixelSize: 14
                color: AppThemeService.textSecondary
            }
            Text { opacity: dialog.current === dialog.themes.length - 1 ? 0.3 : 1; text: "Next ›"; font.pixelSize: 14; color: AppThemeService.textSecondary }
        }
    }
}
