import QtQuick
import QtQuick.Controls
import Quarnhold

// A labelled single-line input on a glass card.
Column {
    id: root
    objectName: "appInputField"
    property string label: ""
    property string hint: ""
    property bool obscure: false
    property string prefixIcon: ""
    property Component suffix: null
    property alias text: field.text
    // The form's first field holds the keyboard when its page opens.
    property bool takesKeyboard: false
    signal edited(string text)
    // Return or Enter in the field: a form sends itself as its button would.
    signal accepted()

    spacing: 8
    width: parent ? parent.width : 320

    SubText {
        id: labelText
        objectName: "appInputLabel"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: root.label
        size: 14
        weight: Font.DemiBold
        visible: root.label !== ""
    }

    Rectangle {
        objectName: "appInputCard"
        width: root.width
        height: field.implicitHeight
        radius: 25
        border.width: 1
        border.color: AppThemeService.glassBorderColor
        gradient: Gradient {
            GradientStop { position: 0; color: AppThemeService.glassGradientColors[0] }
            GradientStop { position: 1; color: AppThemeService.glassGradientColors[AppThemeService.glassGradientColors.length - 1] }
        }

        Row {
            anchors.fill: parent
            MaterialIcon {
                visible: root.prefixIcon !== ""
                name: root.prefixIcon
                size: 20
                anchors.verticalCenter: parent.verticalCenter
                color: "#9b9b9b"
            }
            TextField {
                id: field
                objectName: "appInputText"
                focus: root.takesKeyboard
                Accessible.role: Accessible.EditableText
                Accessible.name: root.label !== "" ? root.label : root.hint
                Accessible.passwordEdit: root.obscure
                // Qt tells no name of a password edit: the label above names it instead (the
                // placeholder, its description, where there is none).
                property Item labelledBy: root.label !== "" ? labelText : null
                width: parent.width - (suffixLoader.item ? suffixLoader.width : 0)
                       - (root.prefixIcon !== "" ? 20 : 0)
                leftPadding: 16
                rightPadding: 16
                topPadding: 13.5
                bottomPadding: 13.5
                background: null
                placeholderText: root.hint
                placeholderTextColor: "#9b9b9b"
                echoMode: root.obscure ? TextInput.Password : TextInput.Normal
                color: AppThemeService.isLightMode ? "#1a1a2e" : "#ffffff"
                font.pixelSize: 16
                font.weight: Font.Normal
                onTextEdited: root.edited(text)
                onAccepted: root.accepted()
            }
            Loader {
                id: suffixLoader
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: root.suffix
            }
        }
    }
}
