import QtQuick

// A dialog that takes the keyboard as it opens, as the app's dialogs do.
Rectangle {
    objectName: "focusDialog"
    width: 300
    height: 120
    color: "#161e33"
    TextInput {
        objectName: "focusDialogInput"
        anchors.centerIn: parent
        width: 200
        Component.onCompleted: forceActiveFocus()
    }
}
