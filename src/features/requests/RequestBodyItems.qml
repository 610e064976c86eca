import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The body items of a request, drawn open (editable words, media shown) while it can be
// answered, or closed (plain text, no media) under a settled line.
ColumnLayout {
    id: root
    required property RequestCardController controller
    required property string keyPrefix
    required property bool drawnOpen
    property real mediaMax: 260
    property Component below: null

    spacing: 8
    // Consolas, Menlo and Roboto Mono are not on this platform: the installed fixed-pitch family.
    readonly property string monoFamily: AppThemeService.monoFamily

    component BodyText: Text {
        font.pixelSize: 13
        lineHeight: 1.45
        color: RequestInks.strongInk
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        // The card's words reach a screen reader as texts of their own, read in place.
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component SecondaryText: Text {
        font.pixelSize: 12
        lineHeight: 1.4
        color: RequestInks.mutedInk
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component FieldBox: Rectangle {
        radius: 10
        color: RequestInks.fieldFill
        border.width: 1
        border.color: RequestInks.fieldBorder
    }

    Repeater {
        model: root.controller.bodyItems
        delegate: Loader {
            id: slot
            required property var modelData
            required property int index
            Layout.fillWidth: true
            active: modelData.kind !== "media" || root.drawnOpen
            visible: active
            sourceComponent: {
                switch (modelData.kind) {
                case "text": return modelData.mono ? monoText : plainText;
                case "place": return place;
                case "note": return note;
                case "cost": return cost;
                case "command": return command;
                case "media": return media;
                case "words": return modelData.readOnly ? readOnlyWords : (root.drawnOpen ? editableWords : closedWords);
                }
                return null;
            }

            Component {
                id: plainText
                BodyText { text: slot.modelData.text }
            }
            Component {
                id: monoText
                FieldBox {
                    implicitHeight: mono.implicitHeight + 16
                    Text {
                        id: mono
                        x: 10; y: 8
                        width: parent.width - 20
                        text: slot.modelData.text
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font.family: root.monoFamily
                        font.pixelSize: 12
                        lineHeight: 1.45
                        color: RequestInks.strongInk
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
            }
            Component {
                id: place
                RowLayout {
                    spacing: 6
                    MaterialIcon {
                        name: slot.modelData.local ? "apps" : "public"
                        size: 13
                        color: RequestInks.mutedInk
                    }
                    SecondaryText {
                        Layout.fillWidth: true
                        text: slot.modelData.text
                        font.weight: Font.DemiBold
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
            Component {
                id: note
                SecondaryText { text: slot.modelData.text; font.pixelSize: 12 }
            }
            Component {
                id: cost
                BodyText { text: slot.modelData.text; font.weight: Font.DemiBold }
            }
            Component {
                id: command
                ColumnLayout {
                    spacing: 4
                    FieldBox {
                        Layout.fillWidth: true
                        implicitHeight: Math.min(260, (slot.modelData.scrolls ? allLines.implicitHeight : someLines.implicitHeight) + 16)
                        clip: true
                        Text {
                            id: someLines
                            objectName: slot.modelData.scrolls ? "" : root.keyPrefix + "_command"
                            visible: !slot.modelData.scrolls
                            x: 10; y: 8
                            width: parent.width - 20
                            text: slot.modelData.text
                            font.family: root.monoFamily
                            font.pixelSize: 12
                            lineHeight: 1.45
                            color: RequestInks.strongInk
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            maximumLineCount: slot.modelData.maxLines
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        ScrollView {
                            visible: slot.modelData.scrolls
                            x: 10; y: 8
                            width: parent.width - 20
                            height: parent.height - 16
                            ScrollBar.vertical.policy: ScrollBar.AsNeeded
                            TextEdit {
                                id: allLines
                                objectName: slot.modelData.scrolls ? root.keyPrefix + "_command" : ""
                                width: parent.width
                                text: slot.modelData.text
                                readOnly: true
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                selectByMouse: true
                                font.family: root.monoFamily
                                font.pixelSize: 12
                                color: RequestInks.strongInk
                                wrapMode: TextEdit.Wrap
                                textFormat: TextEdit.PlainText
                            }
                        }
                    }
                    ActivityButton {
                        objectName: root.keyPrefix + "_show_all"
                        visible: slot.modelData.clipped
                        kind: ActivityButtons.Text
                        buttonHeight: 30
                        label: slot.modelData.toggle
                        onClicked: root.controller.toggleShowAll()
                    }
                }
            }
            Component {
                id: media
                ReviewMediaGrid {
                    objectName: root.keyPrefix + "_media"
                    items: slot.modelData.items
                    maxHeight: root.mediaMax
                    keyPrefix: root.keyPrefix + "_media"
                }
            }
            Component {
                id: readOnlyWords
                ColumnLayout {
                    spacing: 6
                    SecondaryText {
                        Layout.fillWidth: true
                        visible: slot.modelData.heading.length > 0
                        text: slot.modelData.heading
                    }
                    FieldBox {
                        objectName: root.keyPrefix + "_readonly_words"
                        property alias text: words.text
                        Layout.fillWidth: true
                        implicitHeight: words.implicitHeight + 16
                        TextEdit {
                            id: words
                            x: 10; y: 8
                            width: parent.width - 20
                            text: slot.modelData.text
                            readOnly: true
                            selectByMouse: true
                            font.family: slot.modelData.mono ? root.monoFamily : Qt.application.font.family
                            font.pixelSize: slot.modelData.mono ? 12 : 13
                            color: RequestInks.strongInk
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                        }
                    }
                }
            }
            Component {
                id: editableWords
                ColumnLayout {
                    spacing: 6
                    SecondaryText {
                        Layout.fillWidth: true
                        visible: slot.modelData.heading.length > 0
                        text: slot.modelData.heading
                    }
                    AppTextArea {
                        id: box
                        objectName: root.keyPrefix + "_words"
                        Layout.fillWidth: true
                        // The controller keeps the person's edits across redraws.
                        text: root.controller.wordsAt(slot.modelData.position)
                        placeholderText: slot.modelData.label
                        enabled: !root.controller.sending
                        wrapMode: TextArea.Wrap
                        font.family: slot.modelData.mono ? root.monoFamily : Qt.application.font.family
                        font.pixelSize: slot.modelData.mono ? 12 : 13
                        color: RequestInks.strongInk
                        readonly property real lineH: font.pixelSize * 1.45
                        Layout.minimumHeight: slot.modelData.minLines * lineH + topPadding + bottomPadding
                        Layout.maximumHeight: (slot.modelData.minLines + 6) * lineH + topPadding + bottomPadding
                        leftPadding: 10; rightPadding: 10; topPadding: 8; bottomPadding: 8
                        Accessible.name: slot.modelData.label
                        background: Rectangle {
                            radius: 10
                            color: RequestInks.fieldFill
                            border.width: box.activeFocus ? 1.5 : 1
                            border.color: box.activeFocus ? RequestInks.accent : RequestInks.fieldBorder
                        }
                        onTextChanged: {
                            if (slot.modelData.maxLength >= 0 && text.length > slot.modelData.maxLength) {
                                remove(slot.modelData.maxLength, text.length);
                                return;
                            }
                            root.controller.editWords(slot.modelData.position, text);
                        }
                    }
                    Text {
                        Layout.alignment: Qt.AlignRight
                        visible: slot.modelData.maxLength >= 0
                        text: box.text.length + "/" + slot.modelData.maxLength
                        font.pixelSize: 11
                        color: RequestInks.mutedInk
                    }
                    SecondaryText {
                        Layout.fillWidth: true
                        Layout.topMargin: -2
                        visible: slot.modelData.help.length > 0
                        text: slot.modelData.help
                    }
                }
            }
            Component {
                id: closedWords
                ColumnLayout {
                    spacing: 6
                    SecondaryText {
                        Layout.fillWidth: true
                        visible: slot.modelData.heading.length > 0
                        text: slot.modelData.heading
                    }
                    Text {
                        objectName: root.keyPrefix + "_words"
                        Layout.fillWidth: true
                        text: root.controller.wordsAt(slot.modelData.position)
                        font.family: slot.modelData.mono ? root.monoFamily : Qt.application.font.family
                        font.pixelSize: slot.modelData.mono ? 12 : 13
                        lineHeight: 1.45
                        color: RequestInks.strongInk
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }
    Loader {
        Layout.fillWidth: true
        active: root.below !== null
        visible: active
        sourceComponent: root.below
    }
}
