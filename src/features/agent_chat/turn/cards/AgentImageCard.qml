import QtQuick
import QtQuick.Controls
import Quarnhold

// A picture the agent made: the take shown with arrows between takes, a bar with the take
// counter, and a tray with the prompt, the references, the aspect and the actions.
Rectangle {
    id: card
    objectName: "agentImageCard"
    property alias attachment: picture.attachment
    property alias generating: picture.generating
    property alias aspectRatio: picture.aspectRatio
    // The chat controller whose addImageTake makes new takes; none: no Regenerate.
    property alias takeSource: picture.takeSource
    property bool expanded: false
    property var onEdit: null
    readonly property alias model: picture

    AgentImageCardModel { id: picture }

    function openViewer(fromTray) { viewerPopup.show(picture.viewerFor(fromTray)) }
    ImageViewerPopup { id: viewerPopup }

    implicitWidth: 360
    implicitHeight: column.implicitHeight
    radius: 14
    clip: true
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.cardBorderColor

    Column {
        id: column
        width: parent.width

        Item {
            objectName: "imageStage"
            width: parent.width
            // At most 0.82 of the window's height, so a tall take still leaves its bar in view.
            readonly property real tallest: card.Window.height > 0 ? card.Window.height * 0.82 : 600
            readonly property bool failed: !picture.generating && shown.status === Image.Error
            height: Math.min(failed ? width / picture.aspectValue
                             : picture.generating || shown.status !== Image.Ready ? width / picture.waitingAspect
                             : width / (shown.sourceSize.width / Math.max(1, shown.sourceSize.height)), tallest)
            Rectangle {
                objectName: "imageFailed"
                anchors.fill: parent
                visible: parent.failed
                color: TurnInks.faded(AppThemeService.textPrimary, 0.04)
                MaterialIcon { anchors.centerIn: parent; name: "image_not_supported_outlined"; size: 32; color: AppThemeService.textSecondary }
                ZqPressArea { anchors.fill: parent; name: "View the picture"; onClicked: card.openViewer(false) }
            }
            Rectangle {
                anchors.fill: parent
                visible: !parent.failed && (picture.generating || shown.status !== Image.Ready)
                color: TurnInks.faded(AppThemeService.textPrimary, 0.04)
                AgentSheen { anchors.fill: parent }
                Text {
                    anchors.centerIn: parent
                    visible: picture.generating
                    text: "Painting your image\u2026"
                    color: AppThemeService.textSecondary
                    font.pixelSize: 13
                }
            }
            Image {
                id: shown
                objectName: "shownPicture"
                anchors.fill: parent
                visible: !picture.generating
                source: picture.generating ? "" : picture.shownUrl
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                ZqPressArea { anchors.fill: parent; name: "View the picture"; onClicked: card.openViewer(false) }
            }
            Rectangle {
                objectName: "regeneratingVeil"
                anchors.fill: parent
                visible: picture.busy && !picture.generating
                color: Qt.rgba(0, 0, 0, 0.45)
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; width: 22; height: 22; running: parent.visible }
                    Text { text: "Generating another take\u2026"; color: "white"; font.pixelSize: 12 }
                }
            }
            AgentTakeArrow {
                objectName: "previousTake"
                forward: false
                visible: picture.showsPaging && !picture.generating
                enabled: picture.canPageBack
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                onClicked: picture.page(-1)
            }
            AgentTakeArrow {
                objectName: "nextTake"
                visible: picture.showsPaging && !picture.generating
                enabled: picture.canPageForward
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                onClicked: picture.page(1)
            }
        }

        Item {
            objectName: "imageBar"
            width: parent.width
            height: 36
            Text {
                objectName: "imageBarText"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                text: picture.barText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: AppThemeService.textSecondary
            }
            MaterialIcon {
                visible: !picture.generating
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "expand_more_rounded"
                size: 18
                rotation: card.expanded ? 180 : 0
                color: AppThemeService.textSecondary
                Behavior on rotation { NumberAnimation { duration: 160 } }
            }
            ZqPressArea { anchors.fill: parent; name: picture.barText; checkable: true; checked: card.expanded; enabled: !picture.generating; onClicked: card.expanded = !card.expanded }
        }

        Column {
            objectName: "imageTray"
            visible: card.expanded
            x: 12
            width: parent.width - 24
            spacing: 6
            bottomPadding: 12
            Text {
                visible: picture.prompt.length > 0
                text: "PROMPT"
                font.pixelSize: 10
                font.letterSpacing: 1
                color: AppThemeService.textSecondary
            }
            AppTextArea {
                objectName: "promptField"
                visible: picture.prompt.length > 0
                width: parent.width
                text: picture.prompt
                placeholderText: "Describe the image\u2026"
                wrapMode: TextEdit.Wrap
                font.pixelSize: 12
                color: AppThemeService.textPrimary
                onTextChanged: if (text !== picture.prompt || picture.promptText !== "") picture.promptText = text
            }
            Text {
                text: picture.referencesLabel.toUpperCase()
                font.pixelSize: 10
                font.letterSpacing: 1
                color: AppThemeService.textSecondary
            }
            ContextImageStrip {
                objectName: "imageReferences"
                width: parent.width
                urls: picture.references
                folder: "agent_image_references"
                storageKey: picture.referenceScope
                onChanged: urls => picture.chooseReferences(urls)
            }
            Text {
                visible: text.length > 0
                width: parent.width
                text: picture.referencesNote
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: AppThemeService.textSecondary
            }
            Row {
                width: parent.width
                Text { width: parent.width - aspectValue.width; text: "Aspect ratio"; font.pixelSize: 12; color: AppThemeService.textSecondary }
                Text { id: aspectValue; objectName: "aspectText"; visible: !picture.canRegenerate; width: picture.canRegenerate ? 0 : implicitWidth; text: picture.aspectText; font.pixelSize: 12; color: AppThemeService.textPrimary }
            }
            AppComboBox {
                objectName: "aspectPicker"
                label: "Aspect ratio"
                visible: picture.canRegenerate
                width: parent.width
                enabled: !picture.busy
                model: picture.pickerMenu
                currentIndex: picture.pickerMenu.indexOf(picture.pickerValue)
                ToolTip.text: "Aspect ratio"
                ToolTip.visible: hovered
                onActivated: index => picture.chooseAspect(picture.pickerMenu[index])
            }
            Text {
                objectName: "regenerateError"
                visible: picture.error !== ""
                width: parent.width
                text: picture.error
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: "#FF8A8A"
            }
            Flow {
                width: parent.width
                spacing: 6
                ZqCardButton {
                    objectName: "regenerateAction"
                    visible: picture.canRegenerate
                    icon: picture.busy ? "hourglass_empty_rounded" : "refresh_rounded"
                    busy: picture.busy
                    label: picture.regenerateLabel
                    tapAction: () => picture.regenerate()
                }
                ZqCardButton {
                    objectName: "openAction"
                    icon: "open_in_full_rounded"
                    label: "Open"
                    accessibleName: "Open the picture \u201C" + picture.prompt.slice(0, 40) + "\u201D"
                    tapAction: () => card.openViewer(true)
                }
                ZqCardButton {
                    objectName: "downloadAction"
                    icon: picture.saving ? "hourglass_empty_rounded" : "download_rounded"
                    label: picture.saving ? "Saving\u2026" : "Download"
                    busy: picture.saving
                    tapAction: () => picture.download()
                }
                ZqCardButton {
                    objectName: "editAction"
                    visible: typeof card.onEdit === "function"
                    label: "Edit"
                    accessibleName: "Edit the picture \u201C" + picture.prompt.slice(0, 40) + "\u201D"
                    tapAction: () => card.onEdit()
                }
            }
        }
    }
}
