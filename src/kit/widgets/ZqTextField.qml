import QtQuick
import Quarnhold

// The kit's search-style field: glyph, then the input; a focus ring while focused.
Rectangle {
    id: root
    objectName: "zqTextField"
    property string hint: ""
    // What the field asks for, as the label above it says; the hint is then its description.
    property string label: ""
    property string icon: "search_rounded"
    property bool autofocus: false
    // A password: the typing shows as dots.
    property bool secret: false
    property alias text: input.text
    readonly property bool focused: input.activeFocus
    signal edited(string text)
    signal submitted(string text)
    // Puts the keyboard in the input (a Loader or popup that opens the field calls it).
    function forceInputFocus() { input.forceActiveFocus() }

    implicitWidth: 260
    implicitHeight: Math.max(32, input.implicitHeight + 12)
    color: ZqDtColors.inputBg
    radius: 8
    border.width: focused ? 1.5 : 1
    border.color: focused ? ZqDtColors.focusRing : ZqDtColors.border
    Behavior on border.color { ColorAnimation { duration: 110 } }

    Row {
        x: 10
        width: root.width - 20
        height: root.height
        spacing: 8
        ZqGlyph {
            name: root.icon
            size: 15
            color: ZqDtColors.textTertiary
            anchors.verticalCenter: parent.verticalCenter
        }
        TextInput {
            id: input
            objectName: "zqTextFieldInput"
            width: parent.width - 23
            anchors.verticalCenter: parent.verticalCenter
            font: ZqDtText.body.font
            color: ZqDtText.body.color
            selectionColor: ZqDtColors.selected
            focus: root.autofocus
            activeFocusOnTab: true
            Accessible.role: Accessible.EditableText
            Accessible.name: root.label !== "" ? root.label : root.hint
            Accessible.description: root.label !== "" ? root.hint : ""
            Accessible.passwordEdit: root.secret
            // Qt tells no name of a password edit: the hint it shows names it instead.
            property Item labelledBy: hintText
            Accessible.focusable: true
            Accessible.focused: activeFocus
            echoMode: root.secret ? TextInput.Password : TextInput.Normal
            clip: true
            cursorDelegate: Rectangle { width: 1.5; color: ZqDtColors.accent; visible: input.cursorVisible }
            onTextEdited: root.edited(text)
            onAccepted: root.submitted(text)
            Text {
                id: hintText
                objectName: "zqTextFieldHint"
                visible: input.text === ""
                text: root.hint
                font: ZqDtText.body.font
                color: ZqDtColors.textTertiary
            }
        }
    }
}
