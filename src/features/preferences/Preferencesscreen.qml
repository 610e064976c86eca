import QtQuick
import Quarnhold

// The questionnaire: one question per page, "Next" between them, "Save Preferences" on the
// last. Option answers are stored with each tap; the typed answer with the save.
// The keyboard opens on the question's first answer (its close button while the answers
// load), inside the page's group named by the question, so a screen reader says the question
// on the way in.
FocusScope {
    id: screen
    objectName: "preferencesScreen"
    // Where the screen came from closes it (the settings page pushes it).
    signal closeRequested()

    property PreferencesController controller: PreferencesController {}
    // Escape from anywhere on the questionnaire closes it, as its close button does.
    Keys.onEscapePressed: event => {
        event.accepted = true
        screen.forceActiveFocus()
        screen.closeRequested()
    }
    // It puts the keyboard on its question itself (SettingsView leaves it): until the question
    // is made, on the screen itself, which says nothing, so the question is the first thing heard.
    readonly property bool takesKeyboardItself: true
    Component.onCompleted: {
        screen.forceActiveFocus(Qt.OtherFocusReason)
        controller.start()
        Qt.callLater(screen.enterQuestion)
    }
    readonly property bool loaded: !controller.loading
    onLoadedChanged: if (loaded) Qt.callLater(screen.enterQuestion)
    // The keyboard on the current question's first answer, once the answers are in.
    function enterQuestion() {
        if (screen.controller.loading || !pager.currentItem) return
        const first = pager.currentItem.firstControl()
        if (first) first.forceActiveFocus(Qt.TabFocusReason)
    }

    Connections {
        target: screen.controller
        // The controller has shown its snackbar; a stored answer closes the screen.
        function onSaved(ok) { if (ok) screen.closeRequested() }
    }

    ThemedBackground {}

    // A tap outside the text field closes the keyboard.
    // A tap outside the text field lets go of the keyboard: not a control.
    MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: closePress.forceActiveFocus() }

    Rectangle {
        objectName: "preferencesClose"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        width: 40
        height: 40
        radius: 20
        color: AppThemeService.cardColor
        border.width: 1
        border.color: AppThemeService.cardBorderColor
        ZqGlyph { anchors.centerIn: parent; name: "close"; size: 20; color: AppThemeService.iconColor }
        ZqPressArea {
            id: closePress
            name: "Close"
            anchors.fill: parent
            onClicked: {
                screen.forceActiveFocus()
                screen.closeRequested()
            }
        }
    }

    Item {
        anchors.centerIn: parent
        visible: screen.controller.loading
        width: 32
        height: 32
        ZqSpinner { anchors.fill: parent; color: AppThemeService.accentColor }
    }

    ListView {
        id: pager
        objectName: "preferencesPager"
        visible: !screen.controller.loading
        anchors.top: parent.top
        anchors.topMargin: 72
        anchors.bottom: footer.top
        width: parent.width
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 300
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: screen.controller.questions
        onCurrentIndexChanged: screen.controller.currentPage = currentIndex
        // Each question is entered as the first one is, once its page is made (the answers'
        // arrival makes the pages again): a screen reader says it.
        onCurrentItemChanged: if (screen.activeFocus) Qt.callLater(screen.enterQuestion)

        delegate: Flickable {
            id: page
            required property var modelData
            required property int index
            readonly property string answer: screen.controller.answers[index] ?? ""
            width: pager.width
            height: pager.height
            contentHeight: column.implicitHeight + 48
            clip: true
            // Named by its question: a screen reader says the group the keyboard enters.
            Accessible.role: Accessible.Pane
            Accessible.name: modelData.question
            Accessible.description: modelData.description
            function firstControl() { return options.count > 0 ? options.itemAt(0).press : answerField }
            // The pages beside it are made but out of view: Tab stays on the question shown, and
            // one that is wholly out of view is not shown at all, so a reader does not find a
            // step already answered beside the window.
            enabled: ListView.isCurrentItem
            visible: x + width > pager.contentX + 1 && x < pager.contentX + pager.width - 1

            Column {
                id: column
                x: 24
                width: page.width - 48
                spacing: 16

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.modelData.question
                    font.family: "Urbanist"
                    font.pixelSize: 22
                    font.bold: true
                    color: AppThemeService.textPrimary
                }
                Text {
                    width: parent.width
                    visible: page.modelData.description !== ""
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.modelData.description
                    font.family: "Urbanist"
                    font.pixelSize: 15
                    color: AppThemeService.textSecondary
                }
                Repeater {
                    id: options
                    model: page.modelData.options
                    Rectangle {
                        id: tile
                        required property string modelData
                        required property int index
                        readonly property alias press: press
                        objectName: "preferenceOption_" + page.index + "_" + index
                        readonly property bool chosen: (!page.modelData.multiSelect && page.index === screen.controller.currentPage
                                                        && index === screen.controller.selectedOptionIndex)
                                                       || (screen.controller.answerEntries[page.index] ?? []).indexOf(modelData) >= 0
                        width: column.width
                        height: 54
                        radius: 14
                        color: chosen ? Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.16)
                                      : AppThemeService.cardColor
                        border.width: chosen ? 2 : 1
                        border.color: chosen ? AppThemeService.accentColor : AppThemeService.cardBorderColor
                        Row {
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            Rectangle {
                                width: 22
                                height: 22
                                radius: 11
                                anchors.verticalCenter: parent.verticalCenter
                                color: tile.chosen ? AppThemeService.accentColor : "transparent"
                                border.width: 2
                                border.color: tile.chosen ? AppThemeService.accentColor : AppThemeService.mutedIconColor
                                ZqGlyph {
                                    anchors.centerIn: parent
                                    visible: tile.chosen
                                    name: "check"
                                    size: 14
                                    color: "white"
                                }
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: tile.modelData
                                font.family: "Urbanist"
                                font.pixelSize: 16
                                color: AppThemeService.textPrimary
                            }
                        }
                        // One answer reads as a radio button, several as check boxes, each with its state.
                        ZqPressArea { id: press; property bool keyboardHome: tile.index === 0 && page.ListView.isCurrentItem; name: tile.modelData; role: page.modelData.multiSelect ? Accessible.CheckBox : Accessible.RadioButton
                                      checkable: true; checked: tile.chosen; anchors.fill: parent; onClicked: screen.controller.selectOption(tile.modelData, page.index) }
                    }
                }
                CustomTextField {
                    objectName: "preferenceOwnAnswerField_" + page.index
                    visible: page.modelData.allowOther
                    width: column.width
                    height: 52
                    hint: "Something else…"
                    Component.onCompleted: text = screen.controller.ownAnswersOf(page.index)
                    onTextChanged: if (page.modelData.allowOther) screen.controller.setOwnAnswers(page.index, text)
                }
                CustomTextField {
                    id: answerField
                    objectName: "preferenceAnswerField"
                    visible: page.modelData.options.length === 0
                    width: column.width
                    height: 130
                    hint: "Share your thoughts..."
                    Component.onCompleted: text = page.answer
                    onTextChanged: screen.controller.setAnswerText(page.index, text)
                }
            }
        }
    }

    Column {
        id: footer
        visible: !screen.controller.loading
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        x: 24
        width: parent.width - 48
        spacing: 10
        AppButton {
            objectName: "preferencesNext"
            width: parent.width
            label: pager.currentIndex < screen.controller.count - 1 ? "Next" : "Save Preferences"
            onTapped: {
                if (pager.currentIndex < screen.controller.count - 1) pager.incrementCurrentIndex()
                else screen.controller.save()
            }
        }
        Text {
            objectName: "preferencesCounter"
            anchors.horizontalCenter: parent.horizontalCenter
            text: (pager.currentIndex + 1) + "/" + screen.controller.count
            font.family: "Urbanist"
            font.pixelSize: 14
            color: AppThemeService.textSecondary
        }
    }
}
