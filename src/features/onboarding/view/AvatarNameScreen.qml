import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// Step 1 of the first-time flow: the avatar's name, age, gender and background.
FlowPage {
    id: screen
    objectName: "avatarNameScreen"
    required property FirstTimeFlowController controller
    step: 1
    title: "Create Your Avatar"
    subtitle: "Step 1 of 6"
    ctaEnabled: nameCheck.canContinue
    onProceed: {
        if (!nameCheck.canContinue) return
        controller.avatarName = nameCheck.name.trim()
        controller.proceedFromName()
    }

    AvatarNameCheck { id: nameCheck; name: screen.controller.avatarName }

    Rectangle {
        objectName: "photoPicker"
        Layout.alignment: Qt.AlignHCenter
        width: 120; height: 120; radius: 60
        color: "#1c2140"
        border.color: "#8B5CF6"
        clip: true
        Image {
            anchors.fill: parent
            visible: screen.controller.selfiePath.length > 0
            source: visible ? "file://" + screen.controller.selfiePath : ""
            fillMode: Image.PreserveAspectCrop
        }
        MaterialIcon {
            anchors.centerIn: parent
            visible: screen.controller.selfiePath.length === 0
            name: "add_a_photo"
            size: 36
            color: "white"
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: screen.controller.useSelfieAsIs ? "Using your photo as-is (no AI generation)" : "Tap to add a photo (optional)"
        color: "#c9cbe0"
        font.pixelSize: 13
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 12
        Button { objectName: "chooseFromLibrary"; text: "Choose from Library"; onClicked: screen.controller.choosePhoto(false) }
        Button { objectName: "usePhotoAsIs"; text: "Use your photo as-is — no AI generation"; onClicked: screen.controller.choosePhoto(true) }
    }
    Text { text: "Avatar name"; color: "white"; font.pixelSize: 14 }
    TextField {
        id: nameField
        objectName: "avatarNameField"
        Layout.fillWidth: true
        placeholderText: "Avatar name"
        text: nameCheck.name
        // Every change of the field counts, a cursor or selection move too.
        onTextEdited: nameCheck.name = text
        onCursorPositionChanged: if (activeFocus) nameCheck.noteChange()
        onSelectionStartChanged: if (activeFocus) nameCheck.noteChange()
        onSelectionEndChanged: if (activeFocus) nameCheck.noteChange()
        rightPadding: 36
        background: Rectangle {
            objectName: "avatarNameFrame"
            radius: 8
            color: "#1c2140"
            border.width: 1
            border.color: nameCheck.available ? "#22c55e"
                : (nameCheck.message !== "" ? "#ef4444" : AppThemeService.dividerColor)
        }
        BusyIndicator {
            objectName: "avatarNameChecking"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 22; height: 22
            visible: nameCheck.checking
            running: visible
        }
    }
    RowLayout {
        objectName: "avatarNameMessage"
        visible: nameCheck.message !== ""
        spacing: 6
        MaterialIcon {
            name: nameCheck.available ? "check_circle" : "info_outline"
            size: 16
            color: nameCheck.available ? "#22c55e" : "#ef4444"
        }
        Text {
            Layout.fillWidth: true
            text: nameCheck.message
            color: nameCheck.available ? "#22c55e" : "#ef4444"
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
    }
    Text { text: "Age"; color: "white"; font.pixelSize: 14 }
    ComboBox {
        objectName: "ageField"
        Layout.fillWidth: true
        model: ["", "13 to 17", "18 to 24", "25 to 34", "35 to 44", "45 to 54", "55+"]
        currentIndex: Math.max(0, model.indexOf(screen.controller.age))
        onActivated: screen.controller.age = currentText
    }
    Text { text: "Gender"; color: "white"; font.pixelSize: 14 }
    ComboBox {
        objectName: "genderField"
        Layout.fillWidth: true
        model: ["", "Male", "Female", "Others", "Prefer not to say"]
        currentIndex: Math.max(0, model.indexOf(screen.controller.gender))
        onActivated: screen.controller.gender = currentText
    }
    Text { text: "Avatar background/bio (optional)"; color: "white"; font.pixelSize: 14 }
    TextArea {
        objectName: "bioField"
        Layout.fillWidth: true
        Layout.preferredHeight: 96
        wrapMode: TextEdit.Wrap
        color: "white"
        background: Rectangle { color: "#1c2140"; radius: 8; border.color: "#3a3f52" }
        text: screen.controller.bio
        onTextChanged: if (activeFocus) screen.controller.bio = text
    }
}
