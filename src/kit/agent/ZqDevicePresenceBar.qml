import QtQuick
import QtQuick.Controls
import Quarnhold

// The presence pill: whether this computer is connected and how many of the person's devices
// are online. A click opens the roster, where the person picks the computer that runs tasks.
// Full in the title bar, compact in the dock header.
Item {
    id: bar
    objectName: "zqDevicePresenceBar"
    property bool compact: false

    readonly property DevicePresenceBarModel model: DevicePresenceBarModel { compact: bar.compact }
    readonly property bool dark: !ZqDtColors.light
    readonly property color mutedGrey: dark ? "#6B7684" : "#8A94A2"

    implicitWidth: pill.implicitWidth
    implicitHeight: 28

    component LiveDot: Item {
        id: dot
        property color color
        implicitWidth: 8
        implicitHeight: 8
        Rectangle {
            anchors.centerIn: parent
            width: 14; height: 14; radius: 7
            color: dot.color
            opacity: 0.22
        }
        Rectangle { anchors.fill: parent; radius: 4; color: dot.color }
    }

    // Watch: the running computer's screen opens over the window.
    component WatchButton: Rectangle {
        id: watchButton
        required property var computer
        required property bool running
        property string areaName: "rosterCloudWatchArea"
        readonly property var look: bar.model.watchLook(watchButton.running, AppThemeService.accentColor, bar.dark)
        width: watchContent.implicitWidth + 20
        height: 26
        radius: 13
        color: watchButton.look.fill
        Row {
            id: watchContent
            anchors.centerIn: parent
            spacing: 4
            ZqGlyph {
                anchors.verticalCenter: parent.verticalCenter
                name: "visibility_rounded"
                size: 14
                color: watchButton.look.text
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Watch"
                font.family: ZqDtText.caption.font.family
                font.pixelSize: ZqDtText.caption.font.pixelSize
                font.weight: Font.DemiBold
                color: watchButton.look.text
            }
        }
        ZqPressArea {
            name: "Watch"
            objectName: watchButton.areaName
            anchors.fill: parent
            enabled: watchButton.look.enabled
            onClicked: {
                bar.model.closePopup()
                CloudScreenLauncher.open(watchButton.computer)
            }
        }
    }

    ZqHoverBuilder {
        id: pill
        objectName: "presencePill"
        height: bar.height
        implicitWidth: pillRow.implicitWidth + (bar.compact ? 14 : 20)
        implicitHeight: bar.height
        cursor: bar.model.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        // The roster opens from the keyboard and a screen reader as from a click.
        activeFocusOnTab: bar.model.clickable
        Accessible.role: Accessible.Button
        Accessible.name: bar.model.spokenName
        Accessible.focusable: bar.model.clickable
        Accessible.focused: activeFocus
        Accessible.onPressAction: bar.toggle()
        Keys.onReturnPressed: bar.toggle()
        Keys.onEnterPressed: bar.toggle()
        Keys.onSpacePressed: bar.toggle()
        ZqFocusRing { targetRadius: pill.height / 2 }
        // The server's words whole, where the pill has no room for them.
        ToolTip.visible: bar.model.refusalText !== "" && pill.hovered
        ToolTip.delay: 500
        ToolTip.text: bar.model.refusalText

        Rectangle {
            width: pill.width
            height: pill.height
            radius: height / 2
            color: pill.hovered ? (bar.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.05)) : "transparent"
            border.width: pill.hovered ? 1 : 0
            border.color: ZqDtColors.border
        }
        Row {
            id: pillRow
            x: bar.compact ? 7 : 10
            height: pill.height
            spacing: 6
            LiveDot {
                objectName: "presenceDot"
                anchors.verticalCenter: parent.verticalCenter
                // The state is read so the colour follows it; the choice is the model's.
                color: (bar.model.state, bar.model.dotColor(bar.dark))
            }
            Text {
                objectName: "presenceLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, bar.compact ? 40 : 180)
                text: bar.model.label
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: ZqDtText.caption.font.family
                font.pixelSize: ZqDtText.caption.font.pixelSize
                font.weight: Font.DemiBold
                color: ZqDtColors.textPrimary
            }
            Text {
                // Why the server refused this computer, in its words, beside "Offline".
                objectName: "presenceRefusal"
                visible: !bar.compact && text !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 280)
                text: bar.model.refusalText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: ZqDtText.caption.font.family
                font.pixelSize: ZqDtText.caption.font.pixelSize
                color: bar.mutedGrey
            }
            Text {
                objectName: "presenceUnsent"
                visible: !bar.compact && text !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: bar.model.unsentText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: ZqDtText.caption.font.family
                font.pixelSize: ZqDtText.caption.font.pixelSize
                color: bar.mutedGrey
            }
            ZqGlyph {
                objectName: "presenceChevron"
                visible: bar.model.chevron
                anchors.verticalCenter: parent.verticalCenter
                name: "keyboard_arrow_down_rounded"
                size: 14
                color: bar.mutedGrey
            }
        }
        // Only while there is a roster to open: a pill that does nothing is not a control.
        TapHandler {
            enabled: bar.model.clickable
            onTapped: bar.toggle()
        }
    }

    function toggle() {
        if (!model.pillClicked()) return
        const overlay = Overlay.overlay
        if (!overlay || pill.width <= 0) return
        const p = pill.mapToItem(overlay, 0, 0)
        const top = p.y + pill.height + 6
        const place = model.placement(overlay.width, overlay.height, p.x, pill.width, top)
        roster.x = place.left
        roster.y = top
        roster.width = place.width
        roster.maxHeight = place.maxHeight
        model.openPopup()
        roster.open()
    }

    Connections {
        target: bar.model
        function onCloseRequested() { roster.close() }
    }

    Popup {
        id: roster
        PopupNode { popup: roster; name: "Your devices" }
        objectName: "presenceRoster"
        property real maxHeight: 400
        parent: Overlay.overlay
        // Modal without a dim: a press outside closes the roster and goes no further, so a
        // click on either pill only closes it.
        modal: true
        dim: false
        padding: 8
        height: Math.min(maxHeight, rows.implicitHeight + 2 * padding)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Escape reaches only a popup that holds the focus.
        focus: true
        onClosed: bar.model.closePopup()
        background: Rectangle {
            radius: 12
            color: ZqDtColors.elevatedBg
            border.width: 1
            border.color: ZqDtColors.borderStrong
        }

        contentItem: Flickable {
            clip: true
            contentHeight: rows.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: rows
                width: parent.width
                spacing: 2

                Text {
                    objectName: "rosterHeader"
                    leftPadding: 8
                    topPadding: 4
                    bottomPadding: 4
                    text: "YOUR DEVICES"
                    font: ZqDtText.overline.font
                    color: ZqDtText.overline.color
                }
                Repeater {
                    model: bar.model.deviceRows
                    delegate: ZqHoverable {
                        id: deviceRow
                        accessibleName: deviceRow.modelData.name
                        objectName: "rosterDevice"
                        required property var modelData
                        width: rows.width
                        implicitHeight: 44
                        radius: 8
                        clickable: modelData.clickable
                        hoverColor: clickable ? (bar.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.05)) : "transparent"
                        action: () => bar.model.choose(deviceRow.modelData.index)
                        readonly property color tone: modelData.target ? ZqDtColors.accent : ZqDtColors.textSecondary
                        ZqGlyph {
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            name: deviceRow.modelData.icon
                            size: 18
                            color: deviceRow.tone
                        }
                        Column {
                            x: 36
                            width: parent.width - 60 - (deviceWatch.visible ? deviceWatch.width + 8 : 0)
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                width: parent.width
                                text: deviceRow.modelData.name
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: ZqDtText.body.font.family
                                font.pixelSize: ZqDtText.body.font.pixelSize
                                font.weight: Font.DemiBold
                                color: deviceRow.modelData.target ? ZqDtColors.accent : ZqDtColors.textPrimary
                            }
                            Text {
                                objectName: "rosterDeviceSubline"
                                width: parent.width
                                visible: text.length > 0
                                text: deviceRow.modelData.subline
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: ZqDtText.caption.font
                                color: ZqDtText.caption.color
                            }
                        }
                        // A desktop that shares its screen is watched from its own row.
                        WatchButton {
                            id: deviceWatch
                            objectName: "rosterDeviceWatch"
                            visible: deviceRow.modelData.screen !== undefined
                            areaName: "rosterDeviceWatchArea"
                            anchors.right: deviceDot.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            computer: deviceRow.modelData.screen ?? ({})
                            running: deviceRow.modelData.running ?? false
                        }
                        LiveDot {
                            id: deviceDot
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            color: "#30A46C"
                        }
                    }
                }

                Item {
                    visible: bar.model.editorRows.length > 0
                    width: rows.width
                    height: visible ? 9 : 0
                    Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: ZqDtColors.border }
                }
                Text {
                    visible: bar.model.editorRows.length > 0
                    leftPadding: 8
                    bottomPadding: 4
                    text: "OPEN EDITORS"
                    font: ZqDtText.overline.font
                    color: ZqDtText.overline.color
                }
                Repeater {
                    model: bar.model.editorRows
                    delegate: Item {
                        id: editorRow
                        objectName: "rosterEditor"
                        required property var modelData
                        width: rows.width
                        height: 30
                        EditorGlyph {
                            id: glyph
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            surface: editorRow.modelData.surface
                            visible: isEditorSurface
                            color: bar.mutedGrey
                        }
                        ZqGlyph {
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !glyph.isEditorSurface
                            name: "chat_bubble_outline_rounded"
                            size: 15
                            color: bar.mutedGrey
                        }
                        Text {
                            x: 32
                            width: parent.width - 40
                            anchors.verticalCenter: parent.verticalCenter
                            text: editorRow.modelData.display
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: ZqDtText.caption.font.family
                            font.pixelSize: ZqDtText.caption.font.pixelSize
                            font.weight: Font.DemiBold
                            color: ZqDtColors.textPrimary
                        }
                    }
                }

                Item {
                    visible: bar.model.cloudRows.length > 0
                    width: rows.width
                    height: visible ? 9 : 0
                    Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: ZqDtColors.border }
                }
                Text {
                    visible: bar.model.cloudRows.length > 0
                    leftPadding: 8
                    bottomPadding: 4
                    text: "CLOUD COMPUTERS"
                    font: ZqDtText.overline.font
                    color: ZqDtText.overline.color
                }
                Repeater {
                    model: bar.model.cloudRows
                    delegate: Item {
                        id: cloudRow
                        objectName: "rosterCloudComputer"
                        required property var modelData
                        width: rows.width
                        height: 40
                        ZqGlyph {
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            name: "phone_iphone_rounded"
                            size: 18
                            color: cloudRow.modelData.running ? ZqDtColors.accent : ZqDtColors.textSecondary
                        }
                        Column {
                            x: 36
                            width: parent.width - 44 - watchButton.width - 8
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                width: parent.width
                                text: cloudRow.modelData.name
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: ZqDtText.body.font.family
                                font.pixelSize: ZqDtText.body.font.pixelSize
                                font.weight: Font.DemiBold
                                color: ZqDtColors.textPrimary
                            }
                            Text {
                                width: parent.width
                                text: cloudRow.modelData.sub
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: ZqDtText.caption.font
                                color: ZqDtText.caption.color
                            }
                        }
                        WatchButton {
                            id: watchButton
                            objectName: "rosterCloudWatch"
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            computer: cloudRow.modelData.computer
                            running: cloudRow.modelData.running
                        }
                    }
                }

                Text {
                    objectName: "rosterFooter"
                    width: rows.width
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 6
                    bottomPadding: 4
                    wrapMode: Text.WordWrap
                    text: bar.model.footer
                    font: ZqDtText.caption.font
                    color: bar.mutedGrey
                }
            }
        }
    }
}
