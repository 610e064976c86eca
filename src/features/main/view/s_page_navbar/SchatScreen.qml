import QtQuick

// The avatar chat screen with its route arguments: the other avatar's name while the chat
// itself (messages and composer) is still to come.
Rectangle {
    objectName: "schatScreen"

    required property string conversationId
    required property bool isAvatarMode
    required property bool isCharacterOrScenarioMode
    property string initialMessage: ""
    property bool startWithAvatar: false
    property string otherAvatarId: ""
    property string otherAvatarName: ""
    property string otherAvatarImageUrl: ""
    property bool redirectsToStory: false

    color: "#010413"

    Text {
        objectName: "placeholderRoute"
        anchors.centerIn: parent
        text: otherAvatarName !== "" ? otherAvatarName : "/chat"
        color: "#9b9b9b"
        font.pixelSize: 16
    }
}
