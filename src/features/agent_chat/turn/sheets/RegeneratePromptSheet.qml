import QtQuick
import QtQuick.Controls
import Quarnhold

// Redo one carousel slide: the prompt, title and caption the image model received, its
// references and the person's own, and "Regenerate this slide".
Rectangle {
    id: sheet
    objectName: "regeneratePromptSheet"
    required property var viewerState
    required property int slot
    readonly property alias model: edit
    readonly property color accent: "#8B7CF6"
    signal dismissed()

    radius: 20
    color: Qt.rgba(0.07, 0.07, 0.1, 0.97)

    RegeneratePromptSheetState {
        id: edit
        onCloseRequested: sheet.dismissed()
    }
    Component.onCompleted: edit.open(sheet.viewerState, sheet.slot)

    BusyIndicator { objectName: "regenLoading"; anchors.centerIn: parent; running: !edit.loaded; visible: running }

    Flickable {
        anchors.fill: parent
        anchors.margins: 20
        visible: edit.loaded
        contentHeight: body.implicitHeight
        clip: true
        Column {
            id: body
            width: parent.width
            spacing: 12
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 4; radius: 2; color: Qt.rgba(1, 1, 1, 0.3) }
            Text { objectName: "regenHeading"; text: edit.heading; color: "white"; font.pixelSize: 17; font.weight: Font.Bold }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "This is exactly what the image model received. Edit anything, keep what works, and regenerate \u2014 identity and style stay consistent automatically."
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 12
            }
            Text { text: "ATTACHED REFERENCES"; color: Qt.rgba(1, 1, 1, 0.55); font.pixelSize: 10; font.letterSpacing: 1 }
            ListView {
                objectName: "regenReferences"
                width: parent.width
                height: 64 + 34
                orientation: ListView.Horizontal
                spacing: 10
                model: 1 + edit.addedReferences.length + edit.serverReferences.length
                delegate: Column {
                    id: tile
                    required property int index
                    readonly property bool isAdd: index === 0
                    readonly property bool isAdded: index > 0 && index <= edit.addedReferences.length
                    readonly property var server: isAdd || isAdded ? null : edit.serverReferences[index - 1 - edit.addedReferences.length]
                    objectName: isAdd ? "regenAddTile" : (isAdded ? "regenAdded" + (index - 1) : "regenServer" + (index - 1 - edit.addedReferences.length))
                    width: 64
                    spacing: 4
                    Rectangle {
                        width: 64; height: 64; radius: 10
                        color: tile.isAdd ? Qt.rgba(0.545, 0.486, 0.965, 0.12) : "#444"
                        border.width: tile.isAdd ? 1 : 0
                        border.color: sheet.accent
                        clip: true
                        Image {
                            id: thumb
                            anchors.fill: parent
                            visible: !tile.isAdd
                            source: tile.isAdd ? "" : (tile.isAdded ? edit.addedReferences[tile.index - 1] : tile.server.url)
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        MaterialIcon { anchors.centerIn: parent; visible: !tile.isAdd && thumb.status === Image.Error; name: "image_not_supported"; size: 22; color: "#bbb" }
                        Column {
                            anchors.centerIn: parent
                            visible: tile.isAdd && !edit.uploading
                            MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "add_photo_alternate"; size: 22; color: sheet.accent }
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Add"; color: sheet.accent; font.pixelSize: 11 }
                        }
                        BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; running: tile.isAdd && edit.uploading; visible: running }
                        ZqPressArea { anchors.fill: parent; name: "Add a reference picture"; enabled: tile.isAdd && !edit.uploading; onClicked: edit.pickReference()
                            // Inside the area: what lies outside it is clipped.
                            ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                        }
                        AbstractButton {
                            objectName: "regenRemove"
                            visible: tile.isAdded
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 2
                            width: 20; height: 20
                            background: Rectangle { radius: 10; color: Qt.rgba(0, 0, 0, 0.6) }
                            contentItem: MaterialIcon { name: "close"; size: 14; color: "white" }
                            onClicked: edit.removeAdded(tile.index - 1)
                        }
                    }
                    Text {
                        width: 64
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        text: tile.isAdd ? "" : (tile.isAdded ? "Your reference" : tile.server.label)
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.pixelSize: 10
                    }
                }
            }
            Text { text: "Image prompt"; color: Qt.rgba(1, 1, 1, 0.6); font.pixelSize: 11 }
            AppTextArea {
                objectName: "regenPrompt"
                width: parent.width
                height: Math.max(4 * 18 + 16, Math.min(7 * 18 + 16, implicitHeight))
                wrapMode: TextEdit.Wrap
                color: "white"
                text: edit.prompt
                onTextChanged: if (text !== edit.prompt) edit.prompt = text
                background: Rectangle { radius: 10; color: Qt.rgba(1, 1, 1, 0.05); border.color: parent.activeFocus ? sheet.accent : Qt.rgba(1, 1, 1, 0.15) }
            }
            Text { text: "Title text on the image"; color: Qt.rgba(1, 1, 1, 0.6); font.pixelSize: 11 }
            AppTextField {
                objectName: "regenHeadline"
                width: parent.width
                color: "white"
                text: edit.headline
                onTextChanged: if (text !== edit.headline) edit.headline = text
                background: Rectangle { radius: 10; color: Qt.rgba(1, 1, 1, 0.05); border.color: parent.activeFocus ? sheet.accent : Qt.rgba(1, 1, 1, 0.15) }
            }
            Text { text: "Caption pill (empty = none)"; color: Qt.rgba(1, 1, 1, 0.6); font.pixelSize: 11 }
            AppTextArea {
                objectName: "regenCaption"
                width: parent.width
                height: Math.max(18 + 16, Math.min(2 * 18 + 16, implicitHeight))
                wrapMode: TextEdit.Wrap
                color: "white"
                text: edit.caption
                onTextChanged: if (text !== edit.caption) edit.caption = text
                background: Rectangle { radius: 10; color: Qt.rgba(1, 1, 1, 0.05); border.color: parent.activeFocus ? sheet.accent : Qt.rgba(1, 1, 1, 0.15) }
            }
            Rectangle {
                objectName: "regenError"
                visible: edit.error !== ""
                width: parent.width
                height: errorText.implicitHeight + 16
                radius: 8
                color: Qt.rgba(1, 0.3, 0.3, 0.08)
                border.color: "#EF4444"
                Text { id: errorText; x: 10; y: 8; width: parent.width - 20; wrapMode: Text.Wrap; text: edit.error; color: "#EF4444"; font.pixelSize: 12 }
            }
            AbstractButton {
                objectName: "regenSubmit"
                width: parent.width
                height: 46
                enabled: !edit.submitting
                background: Rectangle {
                    radius: 12
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: sheet.accent }
                        GradientStop { position: 1; color: "#6D5DF0" }
                    }
                }
                contentItem: Item {
                    BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; running: edit.submitting; visible: running }
                    Text { anchors.centerIn: parent; visible: !edit.submitting; text: "Regenerate this slide"; color: "white"; font.pixelSize: 14; font.weight: Font.Bold }
                }
                onClicked: edit.submit()
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Only this slide is redone \u2014 the rest stay untouched."
                color: Qt.rgba(1, 1, 1, 0.5)
                font.pixelSize: 11
            }
        }
    }
}
