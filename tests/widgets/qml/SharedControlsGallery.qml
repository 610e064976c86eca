import QtQuick
import Quarnhold

// The shared controls on the page background: verified marks, the menu button, the avatar rows
// and faces, the bottom bar and the floating assistant button.
Rectangle {
    width: 820
    height: 560
    color: AppThemeService.scaffoldBackground

    Column {
        x: 24
        y: 24
        spacing: 20

        Row {
            spacing: 16
            Text { text: "Verified"; color: AppThemeService.textPrimary; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
            VerifiedMarkFor { verified: true; size: 0; anchors.verticalCenter: parent.verticalCenter }
            VerifiedMarkFor { verified: true; size: 1; anchors.verticalCenter: parent.verticalCenter }
            VerifiedMarkFor { verified: true; size: 2; anchors.verticalCenter: parent.verticalCenter }
            VerifiedMarkFor { verified: true; pixels: 28; leadingGap: 8; anchors.verticalCenter: parent.verticalCenter }
            CommonTopMenuButton {}
            CommonTopMenuButton { backgroundColor: "#4A9BD9"; iconColor: "white"; borderColor: "white" }
            AvatarFace { option: ({ name: "", imageUrl: "" }); size: 36 }
            AvatarFace { option: ({ name: "dana", imageUrl: "" }); size: 48; highlighted: true }
        }

        CommonTopMenuCard {
            width: 320
            AvatarCurrentRow {
                width: 320
                option: ({ id: "d", name: "Dana the Explorer", imageUrl: "", description: "" })
                othersCount: 3
            }
        }

        Rectangle {
            width: 400
            height: picker.height
            color: AppThemeService.sheetBackground
            Column {
                id: picker
                width: 400
                AvatarPickerRow { width: 400; option: ({ id: "a", name: "Anna", imageUrl: "", description: "Travel writer" }); selected: true; busy: false }
                AvatarPickerRow { width: 400; option: ({ id: "b", name: "Bob", imageUrl: "", description: "" }); selected: false; busy: true }
                AvatarPickerRow { width: 400; option: ({ id: "c", name: "Cleo", imageUrl: "", description: "Night owl" }); selected: false; busy: false }
            }
        }
    }

    Item {
        x: 460
        y: 140
        width: 320
        height: 330
        Rectangle { anchors.fill: parent; color: AppThemeService.cardColor; radius: 12 }
        FloatingAIAssistantButton {}
        CommonBottomNavBar {
            anchors.bottom: parent.bottom
            width: parent.width
            current: "journal"
        }
    }
}
