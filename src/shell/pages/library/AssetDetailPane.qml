import QtQuick
import QtQuick.Controls
import Quarnhold

// The selected asset: preview, facts, tags, and what can be done with it.
Rectangle {
    id: pane
    required property MediaLibraryScreenState page
    readonly property var d: page.detail
    signal removeAsked()

    color: ZqDtColors.panelBg
    Rectangle { width: 1; height: parent.height; color: ZqDtColors.border }

    // Docked beside the grid with nothing selected: says what it is for.
    Column {
        objectName: "detailNothingSelected"
        visible: !pane.d.id
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 8
        ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "info_outline"; size: 28; color: ZqDtColors.textTertiary }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Select a file to see its details here."
            font: ZqDtText.body.font
            color: ZqDtColors.textTertiary
        }
    }

    Flickable {
        visible: !!pane.d.id
        anchors.top: parent.top
        anchors.bottom: actions.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 1
        contentHeight: body.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ZqScrollBar {}

        Column {
            id: body
            x: 16
            y: 16
            width: pane.width - 33
            spacing: 12

            Item {
                width: parent.width
                height: 24
                Text { text: "DETAILS"; font: ZqDtText.overline.font; color: ZqDtColors.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                ZqIconButton { accessibleName: "Close details"; objectName: "detailClose"; anchors.right: parent.right; icon: "close"; action: () => pane.page.closeDetail() }
            }

            Item {
                objectName: "detailPreview"
                width: parent.width
                height: width / 1.6
                LibraryThumb {
                    anchors.fill: parent
                    assetId: pane.d.id ?? ""
                    title: pane.d.name ?? ""
                    url: pane.d.thumbUrl ?? ""
                    icon: pane.d.icon ?? ""
                    isAudio: pane.d.isAudio ?? false
                    playing: pane.page.playingId !== "" && pane.page.playingId === (pane.d.id ?? "")
                    onPlayToggled: pane.page.togglePlay(pane.d.id)
                }
                ZqPressArea {
                    name: "Preview"
                    anchors.fill: parent
                    enabled: !(pane.d.isAudio ?? false)
                    onClicked: pane.page.openPreview(pane.d.id)
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    width: 26
                    height: 26
                    radius: 13
                    color: "#80000000"
                    ZqGlyph { anchors.centerIn: parent; name: pane.d.badgeIcon ?? ""; size: 15; color: "white" }
                }
            }

            ZqButton {
                objectName: "detailOpen"
                width: parent.width
                label: pane.d.openLabel ?? ""
                icon: pane.d.openIcon ?? ""
                action: () => pane.page.openPreview(pane.d.id)
            }

            Column {
                objectName: "detailCloud"
                readonly property var c: pane.page.cloud
                width: parent.width
                spacing: 6
                ZqGhostButton {
                    objectName: "detailAddToCloud"
                    width: parent.width
                    label: parent.c.firstLabel ?? ""
                    icon: (parent.c.firstBusy ?? false) ? "hourglass_top" : (parent.c.firstIcon ?? "")
                    action: (parent.c.firstEnabled ?? false) ? () => pane.page.addToCloud() : null
                    opacity: (parent.c.firstEnabled ?? false) || (parent.c.firstBusy ?? false) ? 1 : 0.6
                }
                ZqGhostButton {
                    visible: parent.c.showSecond ?? false
                    width: parent.width
                    label: parent.c.secondLabel ?? ""
                    icon: (parent.c.secondBusy ?? false) ? "hourglass_top" : (parent.c.secondIcon ?? "")
                    action: (parent.c.secondEnabled ?? false) ? () => pane.page.shareOrUnshare() : null
                }
                Text {
                    visible: parent.c.showSecond ?? false
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: parent.c.caption ?? ""
                    font: ZqDtText.caption.font
                    color: ZqDtColors.textTertiary
                }
            }

            Column {
                width: parent.width
                spacing: 2
                Text {
                    objectName: "detailName"
                    width: parent.width
                    text: pane.d.name ?? ""
                    wrapMode: Text.Wrap
                    font.family: ZqDtText.body.family
                    font.pixelSize: ZqDtText.body.size
                    font.weight: Font.DemiBold
                    color: ZqDtColors.textPrimary
                }
                Text { text: pane.d.kind ?? ""; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
            }

            Column {
                width: parent.width
                spacing: 6
                Repeater {
                    model: pane.d.facts ?? []
                    delegate: Row {
                        required property var modelData
                        spacing: 0
                        Text { width: 92; text: modelData.label; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
                        Text { width: body.width - 92; text: modelData.value; wrapMode: Text.Wrap; font: ZqDtText.body.font; color: ZqDtColors.textPrimary }
                    }
                }
            }

            Item {
                width: parent.width
                height: 28
                Text { text: "TAGS"; font: ZqDtText.overline.font; color: ZqDtColors.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                ZqGhostButton {
                    objectName: "detailEditTags"
                    anchors.right: parent.right
                    label: pane.page.editingTags ? "Done" : "Edit"
                    action: () => pane.page.toggleEditTags()
                }
            }
            Flow {
                objectName: "detailTags"
                width: parent.width
                spacing: 4
                Repeater {
                    model: pane.d.tags ?? []
                    delegate: Loader {
                        required property string modelData
                        sourceComponent: pane.page.editingTags ? editChip : plainChip
                        property string tag: modelData
                    }
                }
                Text {
                    visible: (pane.d.tags ?? []).length === 0 && !pane.page.editingTags
                    text: "No tags"
                    font: ZqDtText.caption.font
                    color: ZqDtColors.textTertiary
                }
            }
            Component {
                id: plainChip
                LibraryPill { text: parent ? parent.tag : "" }
            }
            Component {
                id: editChip
                Rectangle {
                    readonly property string tag: parent ? parent.tag : ""
                    implicitWidth: chipRow.implicitWidth + 12
                    implicitHeight: 24
                    radius: 12
                    color: ZqDtColors.elevatedBg
                    border.width: 1
                    border.color: ZqDtColors.border
                    Row {
                        id: chipRow
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text { text: parent.parent.tag; font: ZqDtText.caption.font; color: ZqDtColors.textPrimary; anchors.verticalCenter: parent.verticalCenter }
                        ZqIconButton {
                            accessibleName: "Remove tag " + parent.parent.tag
                            objectName: "detailRemoveTag_" + parent.parent.tag
                            visible: !pane.page.savingTags
                            size: 20
                            iconSize: 12
                            icon: "close"
                            action: () => pane.page.removeTag(parent.parent.tag)
                        }
                    }
                }
            }
            Column {
                visible: pane.page.editingTags
                width: parent.width
                spacing: 6
                ZqTextField {
                    id: tagField
                    objectName: "detailTagField"
                    width: parent.width
                    icon: "sell"
                    hint: "Add a tag, then Enter"
                    enabled: !pane.page.savingTags
                    onSubmitted: (text) => { pane.page.addTag(text); tagField.text = "" }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Removing a tag keeps it removed — future automatic tagging will not bring it back."
                    font: ZqDtText.caption.font
                    color: ZqDtText.caption.color
                }
            }
            LibraryProgress { visible: pane.page.savingTags; width: parent.width; value: -1 }

            ZqGhostButton {
                visible: pane.d.isAudio ?? false
                width: parent.width
                label: pane.d.playLabel ?? ""
                icon: pane.d.playIcon ?? ""
                action: () => pane.page.togglePlay(pane.d.id)
            }
        }
    }

    // The file's own actions stay in view below the facts, however long those are.
    Column {
        id: actions
        objectName: "detailActions"
        visible: !!pane.d.id
        x: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        width: pane.width - 33
        height: visible ? implicitHeight : 0
        spacing: 8
        Rectangle { width: parent.width; height: 1; color: ZqDtColors.border }
        ZqGhostButton { objectName: "detailReveal"; width: parent.width; label: "Show in folder"; icon: "folder_open"; action: () => pane.page.reveal() }
        ZqGhostButton { objectName: "detailCopyPath"; width: parent.width; label: "Copy file path"; icon: "content_copy"; action: () => pane.page.copyPath() }
        ZqHoverable {
            accessibleName: "Remove…"
            objectName: "detailRemove"
            width: parent.width
            height: 32
            action: () => pane.removeAsked()
            Row {
                anchors.centerIn: parent
                spacing: 6
                ZqGlyph { name: "delete_outline"; size: 16; color: "#E5484D"; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Remove…"; font: ZqDtText.body.font; color: "#E5484D"; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }
}
