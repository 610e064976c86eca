import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// One entry of the journal list, under its day label when it starts a day.
Column {
    id: row
    required property string entryId
    required property string title
    required property bool processing
    required property bool isError
    required property string snippet
    required property string time
    required property string dayLabel
    required property bool selected
    required property var dots
    required property bool hidden
    required property bool obscured
    signal picked(string id)
    signal hideToggled(string id)
    // The menu key or Shift+F10 on the row: the entry's menu (Edit, Delete), as its pane offers it.
    signal menuRequested(string id, Item from)

    topPadding: dayLabel === "" ? 0 : 8

    Text {
        visible: row.dayLabel !== ""
        x: 20
        height: 26
        verticalAlignment: Text.AlignVCenter
        text: row.dayLabel
        font: ZqDtText.overline.font
        color: ZqDtText.overline.color
    }

    ZqHoverable {
        id: surface
        objectName: "journalEntryRow"
        x: 8
        width: row.width - 16
        height: content.implicitHeight + 20
        radius: 8
        selected: row.selected
        accessibleName: row.title
        action: () => row.picked(row.entryId)
        Keys.onMenuPressed: row.menuRequested(row.entryId, surface)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                row.menuRequested(row.entryId, surface)
                event.accepted = true
            }
        }

        Column {
            id: content
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 4

            Item {
                width: parent.width
                height: titleText.implicitHeight
                Text {
                    id: titleText
                    width: parent.width - 48
                    text: row.title
                    elide: Text.ElideRight
                    font.family: ZqDtText.bodyStrong.font.family
                    font.pixelSize: ZqDtText.bodyStrong.font.pixelSize
                    font.weight: Font.DemiBold
                    font.italic: row.processing
                    color: row.isError ? ZqDtColors.textSecondary : row.selected ? ZqDtColors.accent : ZqDtColors.textPrimary
                }
                // Hovered or hidden: the hide toggle takes the time's place.
                ZqIconButton {
                    objectName: "journalHideToggle"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: surface.hovered || row.hidden
                    size: 22
                    iconSize: 14
                    icon: row.hidden ? "visibility_off" : "visibility"
                    tooltip: row.hidden ? "Reveal entry" : "Hide entry"
                    accessibleName: "Hide entry"
                    checkable: true
                    checked: row.hidden
                    action: () => row.hideToggled(row.entryId)
                }
                ZqSpinner {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.processing && !(surface.hovered || row.hidden)
                    width: 11
                    height: 11
                    color: ZqDtColors.textTertiary
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !row.processing && !(surface.hovered || row.hidden)
                    text: row.time
                    font: ZqDtText.mono.font
                    color: ZqDtText.mono.color
                }
            }
            Text {
                id: snippetText
                objectName: "journalRowSnippet"
                visible: row.snippet !== ""
                width: parent.width
                text: row.snippet
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: ZqDtText.caption.font
                // A locked journal veils the text: blurred (sigma 4), and read out as a locked
                // entry. Without shaders (the software renderer) the text is not drawn at all.
                // The api is Unknown until the row is in a window: counting that as shaders
                // had every locked row bake the blur's shaders on the software renderer too.
                readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software
                                                && GraphicsInfo.api !== GraphicsInfo.Unknown
                color: row.obscured && !shaders ? "transparent" : ZqDtText.caption.color
                layer.enabled: row.obscured && shaders
                layer.effect: GaussianBlur { radius: 8; samples: 17; deviation: 4 }
                Accessible.name: row.obscured ? "Locked entry" : text
                Rectangle {
                    visible: row.obscured && !snippetText.shaders
                    width: parent.width * 0.8
                    height: 8
                    y: (snippetText.font.pixelSize * 1.4 - height) / 2
                    radius: 4
                    color: ZqDtColors.border
                }
            }
            Row {
                visible: row.dots.length > 0
                spacing: 4
                Repeater {
                    model: row.dots
                    Rectangle {
                        required property var modelData
                        width: 7
                        height: 7
                        radius: 3.5
                        color: modelData.color
                    }
                }
            }
        }
    }
}
