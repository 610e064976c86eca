import QtQuick
import QtQuick.Controls
import Quarnhold

// Reference pictures for a generation: the attached ones as thumbnails, and adding more from
// this computer or from the avatar's profile. The embedding view owns the list.
Column {
    id: strip
    objectName: "contextImageStrip"
    required property var urls
    required property string folder
    required property string storageKey
    property string avatarId: ""
    property string title: ""
    property var onChanged: null
    readonly property alias model: refs
    spacing: 8

    ContextImageStripState {
        id: refs
        attached: strip.urls
        folder: strip.folder
        storageKey: strip.storageKey
        onChangeRequested: urls => { if (typeof strip.onChanged === "function") strip.onChanged(urls) }
    }
    Loader {
        id: profileSheet
        active: false
        sourceComponent: Popup {
            focus: true
            modal: true
            visible: true
            parent: Overlay.overlay
            width: parent ? parent.width : 400
            height: parent ? parent.height * 0.7 : 400
            y: parent ? parent.height - height : 0
            onClosed: profileSheet.active = false
            contentItem: ProfileImageSheet {
                avatarId: strip.avatarId
                attached: strip.urls
                onChosen: urls => { refs.fromProfile(urls); profileSheet.active = false }
                onDismissed: profileSheet.active = false
            }
        }
    }

    Row {
        width: parent.width
        Text { width: parent.width - spinner.width; text: strip.title; font.pixelSize: 12; font.weight: Font.Bold; color: AppThemeService.textPrimary }
        BusyIndicator { id: spinner; objectName: "stripBusy"; width: 18; height: 18; running: refs.busy; visible: running }
    }
    Row {
        width: parent.width
        spacing: 8
        AppPushButton { objectName: "stripFromDevice"; width: (parent.width - 8) / 2; text: "From device"; icon.name: "photo_library"; enabled: !refs.busy; onClicked: refs.pickFromDevice() }
        AppPushButton { objectName: "stripFromProfile"; width: (parent.width - 8) / 2; text: "From profile"; enabled: !refs.busy; onClicked: profileSheet.active = true }
    }
    ListView {
        objectName: "stripThumbs"
        visible: strip.urls.length > 0
        width: parent.width
        height: 66
        orientation: ListView.Horizontal
        spacing: 8
        model: strip.urls
        delegate: Rectangle {
            id: thumb
            required property int index
            required property string modelData
            width: 66; height: 66; radius: 10
            color: "#9E9E9E"
            clip: true
            Image { id: pic; anchors.fill: parent; source: thumb.modelData; fillMode: Image.PreserveAspectCrop; asynchronous: true }
            MaterialIcon { anchors.centerIn: parent; visible: pic.status === Image.Error; name: "broken_image"; size: 22; color: "white" }
            AbstractButton {
                objectName: "stripRemove" + thumb.index
                anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 2
                width: 20; height: 20
                background: Rectangle { radius: 10; color: Qt.rgba(0, 0, 0, 0.6) }
                contentItem: MaterialIcon { name: "close"; size: 14; color: "white" }
                onClicked: refs.remove(thumb.index)
            }
        }
    }
}
