import QtQuick
import Quarnhold

// The day under the map: headline, four figures and the timeline of stays, moves and
// unrecorded stretches, then the entries written without a location.
Column {
    id: root
    objectName: "mapDaySummary"
    required property var controller
    readonly property var s: controller.summary
    spacing: 0

    // Loading: only the ring.
    Item {
        visible: root.controller.loading
        width: parent.width
        height: 22 + 64
        ZqSpinner {
            anchors.centerIn: parent
            width: 22
            height: 22
            stroke: 2
            color: AppThemeService.accentColor
        }
    }

    // Nothing recorded.
    Column {
        objectName: "mapEmptyDay"
        visible: !root.controller.loading && !root.s.tracked
        width: parent.width
        topPadding: 28
        bottomPadding: 28
        spacing: 0
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "explore_off"
            size: 30
            color: AppThemeService.textHint
        }
        Item { width: 1; height: 10 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Nothing recorded here"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppThemeService.textPrimary
        }
        Item { width: 1; height: 4 }
        Text {
            objectName: "mapEmptyMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.s.emptyMessage
            font.pixelSize: 12
            color: AppThemeService.textSecondary
        }
    }

    Column {
        visible: !root.controller.loading && root.s.tracked
        width: parent.width
        spacing: 0

        Rectangle {
            visible: root.s.headline !== ""
            width: parent.width
            height: headline.implicitHeight + 24
            radius: 12
            color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.10)
            border.color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.28)
            Text {
                id: headline
                x: 12
                y: 12
                width: parent.width - 24
                text: root.s.headline
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                font.weight: Font.Medium
                lineHeight: 1.35
                color: AppThemeService.textPrimary
            }
        }
        Item { visible: root.s.headline !== ""; width: 1; height: 14 }

        Row {
            width: parent.width
            Repeater {
                model: [[root.s.places, "places"], [root.s.km, "km"], [root.s.active, "min active"], [root.s.written, "written"]]
                delegate: Column {
                    required property var modelData
                    width: root.width / 4
                    Text {
                        text: modelData[0]
                        font.pixelSize: 19
                        font.bold: true
                        lineHeight: 1.1
                        color: AppThemeService.textPrimary
                    }
                    Text {
                        text: modelData[1]
                        font.pixelSize: 11
                        color: AppThemeService.textSecondary
                    }
                }
            }
        }
        Item { width: 1; height: 18 }

        Item {
            width: parent.width
            height: yourDay.implicitHeight
            Text {
                id: yourDay
                text: "Your day"
                font.pixelSize: 15
                font.bold: true
                color: AppThemeService.textPrimary
            }
            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: root.s.untracked !== ""
                text: root.s.untracked
                font.pixelSize: 11
                color: AppThemeService.textHint
            }
        }
        Item { width: 1; height: 10 }

        Repeater {
            model: root.s.rows
            delegate: Loader {
                required property var modelData
                width: root.width
                sourceComponent: modelData.kind === "stay" ? stayRow : modelData.kind === "move" ? moveRow : gapRow
                property var row: modelData
            }
        }

        Column {
            visible: root.s.unlocated.length > 0
            width: parent.width
            topPadding: 18
            spacing: 8
            Row {
                spacing: 6
                MaterialIcon { name: "location_off"; size: 14; color: AppThemeService.textHint }
                Text { text: "Written this day, without a location"; font.pixelSize: 12; color: AppThemeService.textHint }
            }
            Repeater {
                model: root.s.unlocated
                delegate: MapJournalCard {
                    required property var modelData
                    width: root.width
                    entry: modelData
                }
            }
        }
    }

    Component {
        id: stayRow
        Item {
            objectName: "mapStayRow"
            readonly property var row: parent ? parent.row : ({})
            implicitHeight: body.implicitHeight + (row.last ? 0 : 16)
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: stayArea.pressed ? AppThemeService.cardColorElevated : "transparent"
            }
            Rectangle {
                visible: !row.last
                x: 10
                y: 22
                width: 2
                height: parent.height - 22
                color: AppThemeService.dividerColor
            }
            Rectangle {
                width: 22
                height: 22
                radius: 11
                color: row.named ? AppThemeService.accentColor : AppThemeService.cardColorElevated
                border.width: 1.5
                border.color: AppThemeService.accentColor
                Text {
                    anchors.centerIn: parent
                    text: row.number
                    font.pixelSize: 10
                    font.bold: true
                    color: row.named ? "white" : AppThemeService.accentColor
                }
            }
            Column {
                id: body
                x: 34
                width: parent.width - 34
                spacing: 2
                Item {
                    width: parent.width
                    height: label.implicitHeight
                    Text {
                        id: label
                        width: parent.width - dur.implicitWidth - 8
                        text: row.label
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        font.italic: !row.named
                        color: row.named ? AppThemeService.textPrimary : AppThemeService.textSecondary
                        elide: Text.ElideRight
                    }
                    Text {
                        id: dur
                        anchors.right: parent.right
                        text: row.dur
                        font.pixelSize: 12
                        color: AppThemeService.textSecondary
                    }
                }
                Text {
                    text: row.time
                    font.pixelSize: 11
                    color: AppThemeService.textHint
                }
                Repeater {
                    model: row.journals
                    delegate: Column {
                        required property var modelData
                        topPadding: 8
                        MapJournalCard {
                            width: body.width
                            entry: modelData
                            compact: true
                        }
                    }
                }
            }
            ZqPressArea {
                name: row.label
                id: stayArea
                anchors.fill: parent
                onClicked: root.controller.openPlaceOf(row.index)
            }
        }
    }

    Component {
        id: moveRow
        Item {
            objectName: "mapMoveRow"
            readonly property var row: parent ? parent.row : ({})
            implicitHeight: 36
            Rectangle {
                x: 10
                width: 2
                height: parent.height
                color: AppThemeService.dividerColor
            }
            Rectangle {
                x: 34
                width: parent.width - 34
                height: parent.height
                radius: 8
                color: moveArea.containsMouse ? AppThemeService.cardColorElevated : "transparent"
                Row {
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 7
                    MaterialIcon {
                        name: row.icon
                        size: 14
                        color: row.fromUser ? AppThemeService.accentColor : AppThemeService.textHint
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "mapMoveText"
                        text: row.text
                        font.pixelSize: 12
                        color: AppThemeService.textSecondary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    MaterialIcon {
                        visible: !row.stated
                        name: "edit"
                        size: 11
                        color: AppThemeService.textHint
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.dur
                    font.pixelSize: 11
                    color: AppThemeService.textHint
                }
                ZqPressArea {
                    name: row.text
                    id: moveArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: activityPicker.openFor(row.index)
                }
            }
        }
    }

    Component {
        id: gapRow
        Item {
            objectName: "mapGapRow"
            readonly property var row: parent ? parent.row : ({})
            implicitHeight: gapText.implicitHeight + 18
            Column {
                x: 10
                height: parent.height
                spacing: (parent.height - 12) / 3
                Repeater {
                    model: 4
                    delegate: Rectangle { width: 2; height: 3; color: AppThemeService.textHint }
                }
            }
            Text {
                id: gapText
                x: 34
                y: 9
                text: row.text
                font.pixelSize: 11
                font.italic: true
                color: AppThemeService.textHint
            }
        }
    }

    MapActivityPicker {
        id: activityPicker
        controller: root.controller
    }
}
