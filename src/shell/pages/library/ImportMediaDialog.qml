import QtQuick
import QtQuick.Controls
import Quarnhold

// The import wizard over the page; a click beside it does not close it.
Popup {
    id: dialog
    PopupNode { popup: dialog; name: "Import media" }
    objectName: "importMediaDialog"
    signal finished(bool started)
    property ImportMediaDialogState wizard: null

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(620, (parent ? parent.width : 680) - 48)
    height: Math.min(640, (parent ? parent.height : 700) - 48)
    modal: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    Overlay.modal: Rectangle { color: "#80000000" }
    background: Rectangle { color: ZqDtColors.panelBg; radius: 14; border.width: 1; border.color: ZqDtColors.border }

    onAboutToShow: {
        wizard = stateComponent.createObject(dialog)
        wizard.load()
    }
    function finish(result) {
        const started = result
        if (wizard) { wizard.close(); wizard.destroy(); wizard = null }
        close()
        finished(started)
    }

    Component { id: stateComponent; ImportMediaDialogState { objectName: "importState" } }

    readonly property string muted: ZqDtColors.light ? "#8A94A2" : "#6B7684"

    contentItem: Item {
        visible: dialog.wizard !== null
        // Header
        Item {
            id: header
            width: parent.width
            height: 56
            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                ZqGlyph { name: "drive_folder_upload"; size: 20; color: ZqDtColors.accent; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "importTitle"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    text: dialog.wizard ? dialog.wizard.title : ""
                    font: ZqDtText.title.font
                    color: ZqDtText.title.color
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            ZqIconButton {
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                icon: "close"
                tooltip: "Close"
                action: dialog.wizard && dialog.wizard.step !== "importing" ? () => dialog.finish(dialog.wizard.started) : null
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }
        }
        Rectangle {
            id: errorBar
            y: header.height
            width: parent.width
            visible: dialog.wizard && dialog.wizard.error !== ""
            height: visible ? errorLine.implicitHeight + 16 : 0
            color: Qt.rgba(0xE5 / 255, 0x48 / 255, 0x4D / 255, 0.12)
            Text {
                id: errorLine
                objectName: "importError"
                x: 20
                width: parent.width - 40
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: Text.Wrap
                text: dialog.wizard ? dialog.wizard.error : ""
                font: ZqDtText.body.font
                color: "#E5484D"
            }
        }
        Flickable {
            id: bodyArea
            y: header.height + errorBar.height
            width: parent.width
            height: parent.height - y - footer.height
            contentHeight: stepLoader.implicitHeight + 40
            clip: true
            ScrollBar.vertical: ZqScrollBar {}
            Loader {
                id: stepLoader
                x: 20
                y: 20
                width: bodyArea.width - 40
                sourceComponent: !dialog.wizard ? null
                    : dialog.wizard.step === "pickSource" ? pickSource
                    : dialog.wizard.step === "scanning" ? scanning
                    : dialog.wizard.step === "choose" ? choose
                    : dialog.wizard.step === "importing" ? importing : doneBody
            }
        }
        // Footer
        Item {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            height: 60
            Rectangle { width: parent.width; height: 1; color: ZqDtColors.border }
            Text {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                visible: dialog.wizard && dialog.wizard.footerCaption !== ""
                text: dialog.wizard ? dialog.wizard.footerCaption : ""
                font: ZqDtText.caption.font
                color: ZqDtText.caption.color
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                readonly property string step: dialog.wizard ? dialog.wizard.step : ""
                ZqGhostButton { visible: parent.step === "pickSource"; label: "Cancel"; action: () => dialog.finish(dialog.wizard.started) }
                ZqGhostButton { visible: parent.step === "scanning"; label: "Stop"; action: () => dialog.wizard.back() }
                ZqGhostButton { visible: parent.step === "choose"; label: "Back"; action: () => dialog.wizard.back() }
                ZqButton {
                    objectName: "importStart"
                    visible: parent.step === "choose"
                    label: dialog.wizard ? dialog.wizard.importLabel : ""
                    action: dialog.wizard && dialog.wizard.canImport ? () => dialog.wizard.startImport() : null
                }
                ZqGhostButton { visible: parent.step === "importing"; label: "Stop import"; action: () => dialog.wizard.cancel() }
                ZqButton { visible: parent.step === "importing"; label: "Run in background"; action: () => dialog.finish(true) }
                ZqButton { objectName: "importDone"; visible: parent.step === "done"; label: "Done"; action: () => dialog.finish(true) }
            }
        }
    }

    component SectionLabel: Text {
        property string label: ""
        text: label.toUpperCase()
        font: ZqDtText.overline.font
        color: dialog.muted
    }
    component RowButton: ZqHoverable {
        id: rb
        accessibleName: title
        required property string icon
        required property string title
        required property string subtitle
        implicitHeight: 52
        Row {
            x: 12
            width: rb.width - 24
            height: rb.height
            spacing: 12
            ZqGlyph { name: rb.icon; size: 20; color: ZqDtColors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
            Column {
                width: parent.width - 64
                anchors.verticalCenter: parent.verticalCenter
                Text { text: rb.title; font: ZqDtText.body.font; color: ZqDtColors.textPrimary }
                Text { width: parent.width; text: rb.subtitle; elide: Text.ElideMiddle; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
            }
            ZqGlyph { name: "chevron_right"; size: 18; color: ZqDtColors.textTertiary; anchors.verticalCenter: parent.verticalCenter }
        }
    }
    component CheckRow: ZqHoverable {
        id: cr
        accessibleName: cr.title
        required property string title
        required property string caption
        required checked
        accessibleRole: Accessible.CheckBox
        checkable: true
        property bool danger: false
        signal flipped(bool on)
        implicitHeight: crCol.implicitHeight + 16
        action: () => cr.flipped(!cr.checked)
        Row {
            x: 8
            y: 8
            width: cr.width - 16
            spacing: 10
            Rectangle {
                width: 18
                height: 18
                radius: 4
                color: cr.checked ? ZqDtColors.accent : "transparent"
                border.width: cr.checked ? 0 : 1.5
                border.color: ZqDtColors.borderStrong
                ZqGlyph { anchors.centerIn: parent; visible: cr.checked; name: "check"; size: 14; color: ZqDtColors.onAccent }
            }
            Column {
                id: crCol
                width: parent.width - 28
                spacing: 2
                Text { width: parent.width; text: cr.title; wrapMode: Text.Wrap; font: ZqDtText.body.font; color: cr.danger ? "#E2A03F" : ZqDtColors.textPrimary }
                Text { width: parent.width; visible: cr.caption !== ""; text: cr.caption; wrapMode: Text.Wrap; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
            }
        }
    }

    Component {
        id: pickSource
        Column {
            spacing: 12
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Your library is a folder on this computer. Media you add is copied into it, catalogued, and stays on your machine — nothing is uploaded."
                font: ZqDtText.body.font
                color: ZqDtColors.textSecondary
            }
            SectionLabel { label: "Choose a folder" }
            RowButton {
                objectName: "importBrowse"
                width: parent.width
                icon: "folder_open"
                title: "Browse…"
                subtitle: "Pick any folder, including an external drive"
                action: () => dialog.wizard.browse()
            }
            SectionLabel { visible: dialog.wizard.homeSources.length > 0; label: "Common places" }
            Repeater {
                model: dialog.wizard.homeSources
                delegate: RowButton {
                    required property var modelData
                    objectName: "importPlace_" + modelData.label
                    width: parent.width
                    icon: "folder"
                    title: modelData.label
                    subtitle: modelData.path
                    action: () => dialog.wizard.startScan(modelData.path)
                }
            }
            SectionLabel { visible: dialog.wizard.driveSources.length > 0; label: "Drives" }
            Flow {
                visible: dialog.wizard.driveSources.length > 0
                width: parent.width
                spacing: 8
                Repeater {
                    model: dialog.wizard.driveSources
                    delegate: ZqGhostButton {
                        required property var modelData
                        icon: "storage"
                        label: modelData.label
                        action: () => dialog.wizard.startScan(modelData.path)
                    }
                }
            }
            Text {
                visible: dialog.wizard.driveSources.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: "Scanning a whole drive is fine — it only counts what is there, and takes seconds to minutes. Nothing is copied until you choose."
                font: ZqDtText.caption.font
                color: ZqDtText.caption.color
            }
        }
    }

    Component {
        id: scanning
        Column {
            spacing: 10
            LibraryProgress { width: parent.width; value: -1 }
            Text {
                objectName: "importScanFound"
                text: dialog.wizard.scanFoundText
                font.family: ZqDtText.body.family
                font.pixelSize: ZqDtText.body.size
                font.weight: Font.DemiBold
                color: ZqDtColors.textPrimary
            }
            Text {
                width: parent.width
                text: dialog.wizard.scanPhase
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                font: ZqDtText.caption.font
                color: ZqDtText.caption.color
            }
            Text { text: "Nothing is being copied yet."; font: ZqDtText.body.font; color: ZqDtColors.textSecondary }
        }
    }

    Component {
        id: choose
        Column {
            readonly property var c: dialog.wizard.choose
            spacing: 12
            Rectangle {
                width: parent.width
                height: 60
                radius: 10
                color: ZqDtColors.elevatedBg
                Row {
                    x: 12
                    width: parent.width - 24
                    height: parent.height
                    spacing: 10
                    ZqGlyph { name: "folder"; size: 20; color: ZqDtColors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        width: parent.width - 110
                        anchors.verticalCenter: parent.verticalCenter
                        Text { width: parent.width; text: c.source ?? ""; elide: Text.ElideMiddle; font: ZqDtText.body.font; color: ZqDtColors.textPrimary }
                        Text { objectName: "importScanSummary"; text: c.summary ?? ""; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
                    }
                    ZqGhostButton { label: "Change"; anchors.verticalCenter: parent.verticalCenter; action: () => dialog.wizard.back() }
                }
            }
            Column {
                visible: c.empty ?? false
                width: parent.width
                spacing: 4
                Text { text: "No media we can use was found in that folder."; font.weight: Font.DemiBold; font.family: ZqDtText.body.family; font.pixelSize: ZqDtText.body.size; color: ZqDtColors.textPrimary }
                Text { width: parent.width; wrapMode: Text.Wrap; text: c.emptyReason ?? ""; font: ZqDtText.body.font; color: ZqDtColors.textSecondary }
            }
            Column {
                visible: !(c.empty ?? true)
                width: parent.width
                spacing: 10
                SectionLabel { label: "Types to import" }
                Repeater {
                    model: c.types ?? []
                    delegate: Column {
                        required property var modelData
                        width: parent.width
                        CheckRow {
                            objectName: "importType_" + modelData.group
                            width: parent.width
                            title: modelData.label
                            caption: modelData.caption
                            checked: modelData.checked
                            onFlipped: dialog.wizard.toggleGroup(modelData.group)
                            LibraryPill { anchors.right: parent.right; anchors.rightMargin: 8; y: 8; text: modelData.pill; on: modelData.byMeaning }
                        }
                        Text { visible: modelData.note !== ""; x: 36; text: modelData.note; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
                    }
                }
                Text { visible: (c.notFound ?? "") !== ""; width: parent.width; wrapMode: Text.Wrap; text: c.notFound ?? ""; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
                CheckRow {
                    visible: (c.sequenceTitle ?? "") !== ""
                    width: parent.width
                    title: c.sequenceTitle ?? ""
                    caption: "Normally skipped: a 480-frame render is one output, not 480 reusable stills, and importing them buries everything else."
                    checked: dialog.wizard.includeSequences
                    onFlipped: (on) => dialog.wizard.includeSequences = on
                }
                SectionLabel { visible: (c.notReady ?? []).length > 0; label: "Not ready yet" }
                Repeater {
                    model: c.notReady ?? []
                    delegate: Row {
                        required property var modelData
                        spacing: 10
                        ZqGlyph { name: "schedule"; size: 18; color: dialog.muted }
                        Column {
                            Text { text: modelData.label; font: ZqDtText.body.font; color: ZqDtColors.textPrimary }
                            Text { visible: modelData.note !== ""; text: modelData.note; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
                        }
                    }
                }
                CheckRow {
                    visible: c.offer3d ?? false
                    width: parent.width
                    title: "Import 3D files anyway"
                    caption: "They will be catalogued and findable by name, but textures are not bundled yet, so a model may open with materials missing."
                    checked: dialog.wizard.include3d
                    onFlipped: (on) => dialog.wizard.include3d = on
                }
                SectionLabel { label: "Options" }
                Row {
                    width: parent.width
                    spacing: 10
                    Column {
                        width: (parent.width - 10) / 2
                        spacing: 4
                        Text { text: "Collection name (optional)"; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
                        ZqTextField { objectName: "importCollection"; width: parent.width; icon: "collections_bookmark"; hint: "e.g. Wedding — Aug 2025"; onEdited: (t) => dialog.wizard.collection = t }
                    }
                    Column {
                        width: (parent.width - 10) / 2
                        spacing: 4
                        Text { text: "Extra tags (optional)"; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
                        ZqTextField { objectName: "importTags"; width: parent.width; icon: "sell"; hint: "wedding, family"; onEdited: (t) => dialog.wizard.extraTags = t }
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Tags help when folder and file names do not say what something is — \"02 mangal sanam\" does not read as \"wedding\" later."
                    font: ZqDtText.caption.font
                    color: ZqDtText.caption.color
                }
                CheckRow {
                    width: parent.width
                    title: "Move instead of copy"
                    caption: "Off by default. Files are copied and verified before the original is removed, but copying is the safe choice."
                    checked: dialog.wizard.move
                    danger: dialog.wizard.move
                    onFlipped: (on) => dialog.wizard.move = on
                }
                Rectangle {
                    width: parent.width
                    height: noteText.implicitHeight + 20
                    radius: 8
                    color: ZqDtColors.accentSubtle
                    Text {
                        id: noteText
                        x: 12
                        width: parent.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        wrapMode: Text.Wrap
                        text: "Re-importing is safe. Assets are identified by their content, so the same file under a different name or on another drive becomes one asset, not a duplicate."
                        font: ZqDtText.caption.font
                        color: ZqDtColors.textPrimary
                    }
                }
            }
        }
    }

    Component {
        id: importing
        Column {
            spacing: 10
            LibraryProgress { width: parent.width; value: dialog.wizard.importProgress }
            Text {
                objectName: "importLine"
                text: dialog.wizard.importLine
                font.family: ZqDtText.body.family
                font.pixelSize: ZqDtText.body.size
                font.weight: Font.DemiBold
                color: ZqDtColors.textPrimary
            }
            Text { width: parent.width; elide: Text.ElideRight; text: dialog.wizard.phase; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "You can close this window — the import keeps going. Once it finishes, index your new media to make it searchable by description."
                font: ZqDtText.body.font
                color: ZqDtColors.textSecondary
            }
        }
    }

    Component {
        id: doneBody
        Column {
            spacing: 12
            Row {
                spacing: 10
                ZqGlyph {
                    name: dialog.wizard.error === "" ? "check_circle" : "error_outline"
                    size: 22
                    color: dialog.wizard.error === "" ? "#30A46C" : "#E5484D"
                }
                Text {
                    objectName: "importDoneTitle"
                    text: dialog.wizard.error === "" ? "Your media is in the library" : "Import stopped"
                    font.family: ZqDtText.body.family
                    font.pixelSize: ZqDtText.body.size
                    font.weight: Font.DemiBold
                    color: ZqDtColors.textPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Rectangle {
                visible: dialog.wizard.logTail !== ""
                width: parent.width
                height: logText.implicitHeight + 20
                radius: 8
                color: ZqDtColors.elevatedBg
                Text {
                    id: logText
                    x: 10
                    y: 10
                    width: parent.width - 20
                    wrapMode: Text.Wrap
                    text: dialog.wizard.logTail
                    font: ZqDtText.mono.font
                    color: ZqDtText.mono.color
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                // Describing-search needs an index this computer does not build: promise only what works.
                text: "Everything imported is findable by name, tag and date."
                font: ZqDtText.body.font
                color: ZqDtColors.textSecondary
            }
        }
    }
}
