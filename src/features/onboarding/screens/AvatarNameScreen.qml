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
    backShown: true
    onBack: controller.backToWelcome()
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
        color: AppThemeService.cardColor
        // A rectangle's clip is square: the photo cuts itself to the circle.
        RoundPicture {
            objectName: "photoPickerPicture"
            anchors.fill: parent
            path: screen.controller.selfiePath
        }
        MaterialIcon {
            anchors.centerIn: parent
            visible: screen.controller.selfiePath.length === 0
            name: "add_a_photo"
            size: 36
            color: AppThemeService.iconColor
        }
        // The ring stays above the photo.
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: AppThemeService.accentColor
        }
        // The picture itself picks a photo, used as it is.
        ZqPressArea {
            objectName: "photoPickerPress"
            anchors.fill: parent
            name: "Tap to add a photo (optional)"
            ringRadius: width / 2
            onClicked: screen.controller.choosePhoto(true)
        }
        // With a photo, a red badge at the upper right takes it away again.
        Rectangle {
            objectName: "photoRemove"
            visible: screen.controller.selfiePath.length > 0
            x: parent.width - width * 0.8
            y: -height * 0.2
            width: 28; height: 28; radius: 14
            color: AppThemeService.dangerColor
            border.width: 2
            border.color: AppThemeService.scaffoldBackground
            MaterialIcon { anchors.centerIn: parent; name: "close_rounded"; size: 16; color: "white" }
            ZqPressArea { anchors.fill: parent; name: "Remove"; ringRadius: 14; onClicked: screen.controller.dropPhoto() }
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: screen.controller.useSelfieAsIs ? "Using your photo as-is (no AI generation)" : "Tap to add a photo (optional)"
        color: AppThemeService.textSecondary
        font.pixelSize: 13
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 12
        AppPushButton { objectName: "chooseFromLibrary"; text: "Choose from Library"; onClicked: screen.controller.choosePhoto(false) }
        AppPushButton { objectName: "usePhotoAsIs"; text: "Use your photo as-is — no AI generation"; onClicked: screen.controller.choosePhoto(true) }
    }
    Text { text: "Avatar name"; color: AppThemeService.textPrimary; font.pixelSize: 14 }
    AppTextField {
        id: nameField
        objectName: "avatarNameField"
        Layout.fillWidth: true
        placeholderText: "Avatar name"
        focus: true
        text: nameCheck.name
        // Every change of the field counts, a cursor or selection move too.
        onTextEdited: nameCheck.name = text
        onCursorPositionChanged: if (activeFocus) nameCheck.noteChange()
        onSelectionStartChanged: if (activeFocus) nameCheck.noteChange()
        onSelectionEndChanged: if (activeFocus) nameCheck.noteChange()
        rightPadding: 36
        frameColor: nameCheck.available ? AppThemeService.successColor
            : (nameCheck.message !== "" ? AppThemeService.dangerColor
               : (activeFocus ? AppThemeService.accentColor : AppThemeService.cardBorderColor))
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
            color: nameCheck.available ? AppThemeService.successColor : AppThemeService.dangerColor
        }
        Text {
            Layout.fillWidth: true
            text: nameCheck.message
            color: nameCheck.available ? AppThemeService.successColor : AppThemeService.dangerColor
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
    }
    // One row: the gender's box twice the age's. Each shows its hint until a value is chosen,
    // and there is no way back to none.
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        AppComboBox {
            objectName: "ageField"
            label: "Age"
            placeholder: "Age"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            model: ["13 to 17", "18 to 24", "25 to 34", "35 to 44", "45 to 54", "55+"]
            currentIndex: model.indexOf(screen.controller.age)
            onActivated: screen.controller.age = currentText
        }
        AppComboBox {
            objectName: "genderField"
            label: "Gender"
            placeholder: "Gender"
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            model: ["Male", "Female", "Others", "Prefer not to say"]
            currentIndex: model.indexOf(screen.controller.gender)
            onActivated: screen.controller.gender = currentText
        }
    }
    Text { text: "Avatar background/bio (optional)"; color: AppThemeService.textPrimary; font.pixelSize: 14 }
    AppTextArea {
        objectName: "bioField"
        Accessible.name: "Avatar background/bio (optional)"
        Layout.fillWidth: true
        Layout.preferredHeight: 96
        text: screen.controller.bio
        onTextChanged: if (activeFocus) screen.controller.bio = text
    }
}
