import QtQuick

// The avatar chat screen with its route arguments. Still lacks the chat itself: header,
// messages and composer.
Rectangle {
    objectName: "schatScreen"

    required property string conversationId
    required property bool isAvatarMode
    required property bool isCharacterOrScenarioMode

    color: "#010413"

    Text {
        objectName: "placeholderRoute"
        anchors.centerIn: parent
        text: "/chat"
        color: "#9b9b9b"
        font.pixelSize: 16
    }
}
