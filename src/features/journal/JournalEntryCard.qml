import QtQuick
import Qt5Compat.GraphicalEffects as GE
import Quarnhold

// One entry of the phone-layout journal list: nothing without a title, the error card with its
// retry, or the card with title, time, text and energy dots (a ring while it is analysed).
Item {
    id: card
    required property string entryId
    required property string kind
    required property bool pending
    required property string title
    required property string time
    required property bool edited
    required property string text
    required property string picture
    required property bool hidden
    required property var dots
    required property bool tourStep
    required property bool locked
    signal opened(string entryId)
    signal hideToggled(string entryId)
    signal retried(string entryId)

    readonly property color ink: AppThemeService.textPrimary
    readonly property color muted: AppThemeService.textSecondary
    readonly property color accent: AppThemeService.accentColor
    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software

    objectName: "journalEntryCard-" + entryId
    height: kind === "none" ? 0 : glass.height + 16
    visible: kind !== "none"

    GlassCard {
        id: glass
        y: 16
        width: card.width
        height: (card.kind === "error" ? errorBody.implicitHeight : body.implicitHeight) + 32
        radius: 16

        // The entry's picture behind everything, at half strength.
        Image {
            objectName: "journalCardPicture"
            anchors.fill: parent
            visible: card.picture !== "" && status === Image.Ready
            source: card.picture
            sourceSize.width: 720
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            opacity: status === Image.Ready ? 0.5 : 0
            Behavior on opacity { NumberAnimation { duration: 180 } }
        }

        ZqPressArea {
            name: "Open the entry"
            anchors.fill: parent
            enabled: card.kind === "normal"
            onClicked: card.opened(card.entryId)
            // Inside the area: what lies outside it is clipped.
            ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
        }

        Column {
            id: body
            objectName: "journalCardBody"
            visible: card.kind === "normal"
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 6

            Text {
                objectName: "journalCardTitle"
                width: parent.width
                text: card.title
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: "Urbanist"
                font.pixelSize: 17
                font.weight: Font.Bold
                color: card.ink
            }
            Row {
                spacing: 8
                Text {
                    objectName: "journalCardTime"
                    text: card.time
                    font.pixelSize: 12
                    color: card.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    objectName: "journalCardEdited"
                    visible: card.edited
                    width: editedLabel.implicitWidth + 12
                    height: 18
                    radius: 9
                    color: Qt.rgba(card.muted.r, card.muted.g, card.muted.b, 0.18)
                    anchors.verticalCenter: parent.verticalCenter
                    Text { id: editedLabel; anchors.centerIn: parent; text: "Edited"; font.pixelSize: 11; color: card.muted }
                }
            }
            Text {
                id: entryText
                objectName: "journalCardText"
                width: parent.width
                visible: card.text !== ""
                text: card.text
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.family: "Urbanist"
                font.pixelSize: 14
                lineHeight: 1.3
                // Locked: blurred (sigma 7) and read out as a locked entry; without shaders the
                // text is not drawn at all.
                color: card.locked && !card.shaders ? "transparent" : card.ink
                layer.enabled: card.locked && card.shaders
                layer.effect: GE.GaussianBlur { radius: 14; samples: 29; deviation: 7; transparentBorder: true }
                Accessible.name: card.locked ? "Locked entry" : text
                Rectangle {
                    visible: card.locked && !card.shaders
                    width: parent.width * 0.8
                    height: 10
                    y: 4
                    radius: 5
                    color: Qt.rgba(card.muted.r, card.muted.g, card.muted.b, 0.3)
                }
            }
            Item {
                width: parent.width
                height: 32
                Item {
                    id: hideButton
                    objectName: "journalCardHide"
                    width: 32
                    height: 32
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property string tooltip: card.hidden ? "Reveal entry" : "Hide entry"
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: card.hidden ? "visibility_off" : "visibility"
                        size: 20
                        color: card.muted
                    }
                    ZqPressArea {
                        name: "Hide entry"
                        checkable: true
                        checked: card.hidden
                        id: hideArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: card.hideToggled(card.entryId)
                    }
                    Rectangle {
                        visible: hideArea.containsMouse
                        x: 36
                        anchors.verticalCenter: parent.verticalCenter
                        width: tipText.implicitWidth + 12
                        height: 22
                        radius: 6
                        color: AppThemeService.cardColorElevated
                        Text { id: tipText; anchors.centerIn: parent; text: hideButton.tooltip; font.pixelSize: 11; color: card.ink }
                    }
                }
                // Analysing: a thin ring in the accent colour.
                Item {
                    objectName: "journalCardRing"
                    visible: card.pending
                    width: 16
                    height: 16
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: "transparent"
                        border.width: 1.8
                        border.color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.12)
                    }
                    ZqSpinner {
                        anchors.fill: parent
                        stroke: 1.8
                        color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.65)
                    }
                }
                Row {
                    objectName: "journalCardDots"
                    visible: !card.pending && card.dots.length > 0
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Repeater {
                        model: card.dots
                        Item {
                            required property var modelData
                            width: 9
                            height: 9
                            Rectangle {
                                anchors.centerIn: parent
                                width: 15
                                height: 15
                                radius: 7.5
                                color: Qt.rgba(modelData.r, modelData.g, modelData.b, 0.6 * 0.35)
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 4.5
                                color: modelData
                            }
                        }
                    }
                }
            }
        }

        Column {
            id: errorBody
            objectName: "journalCardError"
            visible: card.kind === "error"
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 8
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Unable to analyze entry"
                font.family: "Urbanist"
                font.pixelSize: 16
                font.weight: Font.Bold
                color: card.ink
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: card.time
                font.pixelSize: 12
                color: card.muted
            }
            Rectangle {
                objectName: "journalCardRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                width: retryRow.implicitWidth + 28
                height: 38
                radius: 19
                color: retryArea.pressed ? Qt.rgba(0.96, 0.26, 0.21, 0.45) : Qt.rgba(0.96, 0.26, 0.21, 0.3)
                Row {
                    id: retryRow
                    anchors.centerIn: parent
                    spacing: 6
                    MaterialIcon { name: "refresh"; size: 18; color: card.ink; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Retry Analysis"; font.pixelSize: 14; font.weight: Font.DemiBold; color: card.ink; anchors.verticalCenter: parent.verticalCenter }
                }
                ZqPressArea {
                    name: "Retry Analysis"
                    id: retryArea
                    anchors.fill: parent
                    onClicked: card.retried(card.entryId)
                }
            }
        }
    }
}
