import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The avatar picker bottom sheet: grab handle, "Current profile" with the number of avatars,
// a search field from 7 avatars on, the avatars (the current one checked, a spinner on the one
// being switched to) and "Manage profiles".
Item {
    id: sheet
    objectName: "avatarPickerSheet"

    required property AvatarPickerController controller
    property real maxHeight: (Window.window ? Window.window.height : 800) * 0.7

    width: parent ? parent.width : 420
    implicitHeight: Math.min(maxHeight, column.implicitHeight)
    height: implicitHeight
    clip: true

    // Top corners rounded 20; the bottom ones fall outside the clip and stay square.
    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: -24
        radius: 20
        color: AppThemeService.sheetBackground
        border.width: 1
        border.color: AppThemeService.dividerColor
    }

    readonly property real fixedHeight: handle.height + 16 + header.height + 14
                                        + (search.visible ? search.height + 8 : 0) + 1 + manage.height

    Column {
        id: column
        width: parent.width

        Item { width: 1; height: 10 }
        Rectangle {
            id: handle
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: AppThemeService.dividerColor
        }
        Item { width: 1; height: 6 }

        Item {
            id: header
            width: parent.width
            height: title.implicitHeight + 14
            Text {
                id: title
                x: 20
                y: 4
                width: parent.width - 40 - count.width
                text: "Current profile"
                color: AppThemeService.textPrimary
                font.family: ZqDtText.body.family
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Text {
                id: count
                objectName: "avatarPickerCount"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: title.verticalCenter
                text: String(sheet.controller.fullCount)
                color: AppThemeService.textSecondary
                font.family: ZqDtText.body.family
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }

        Item {
            id: search
            visible: sheet.controller.searchOffered
            width: parent.width
            height: visible ? field.height + 8 : 0
            AppTextField {
                id: field
                objectName: "avatarPickerSearch"
                x: 16
                width: parent.width - 32
                leftPadding: 12 + 18 + 8
                rightPadding: 12
                topPadding: 10
                bottomPadding: 10
                placeholderText: "Search profiles"
                placeholderTextColor: AppThemeService.textHint
                color: AppThemeService.textPrimary
                font.family: ZqDtText.body.family
                font.pixelSize: 14
                inputMethodHints: Qt.ImhNoPredictiveText
                text: sheet.controller.searchText
                onTextEdited: sheet.controller.searchText = text
                background: Rectangle {
                    radius: 12
                    color: AppThemeService.cardColor
                    border.width: 1
                    border.color: field.activeFocus ? AppThemeService.accentColor : AppThemeService.dividerColor
                }
                MaterialIcon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search_rounded"
                    size: 18
                    color: AppThemeService.textSecondary
                }
            }
        }

        Text {
            objectName: "avatarPickerEmpty"
            visible: sheet.controller.emptyText !== ""
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            topPadding: 28
            bottomPadding: 28
            text: sheet.controller.emptyText
            color: AppThemeService.textSecondary
            font.family: ZqDtText.body.family
            font.pixelSize: 14
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        ListView {
            id: list
            objectName: "avatarPickerList"
            visible: sheet.controller.emptyText === ""
            width: parent.width
            height: visible ? Math.min(contentHeight + 4, Math.max(0, sheet.maxHeight - sheet.fixedHeight)) : 0
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.controller.shownAvatars
            // option, selected and busy come from the rows' roles of the same names.
            delegate: AvatarPickerRow {
                width: list.width
                onTapped: sheet.controller.pick(option.id)
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: AppThemeService.dividerColor
        }

        Item {
            id: manage
            objectName: "avatarPickerManage"
            width: parent.width
            height: manageText.implicitHeight + 28
            Rectangle {
                anchors.fill: parent
                color: AppThemeService.dividerColor
                opacity: manageTap.pressed ? 1 : manageHover.hovered ? 0.5 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "tune_rounded"
                    size: 18
                    color: AppThemeService.textSecondary
                }
                Text {
                    id: manageText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Manage profiles"
                    color: AppThemeService.textPrimary
                    font.family: ZqDtText.body.family
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
            HoverHandler { id: manageHover }
            ZqPressArea {
                anchors.fill: parent
                name: "Manage profiles"
                id: manageTap
                onClicked: sheet.controller.manageProfiles()
            }
        }
    }
}
