import QtQuick
import Quarnhold

// The prose of one agent turn: question blocks taken out, drawn as the chat's markdown, with
// a footer (time and Copy) once the turn has finished. Positioners, not layouts: the thread's
// list takes a row's height as the row is made, and a layout's comes a frame later, after the
// list has placed the rows under it by a guess.
Column {
    id: root

    required property string text
    property double sentAtMs: 0
    property bool showFooter: true
    readonly property string shownText: ChatQuestions.stripQuestions(text)
    signal copied()

    spacing: 6
    // A screen reader reads the reply as one text, and again as it grows.
    Accessible.role: Accessible.StaticText
    Accessible.name: shownText

    // Made with the row; or, when the row is made as the person scrolls and the answer's
    // height can be told beforehand, in its turn over the next frames, in a place of that
    // height: the list around it does not move when the blocks land.
    property bool deferMarkdown: false
    readonly property color markdownColor: AppThemeService.textPrimary
    PacedMaking {
        id: pace
        window: root.Window.window
        wait: !markdown.item && root.deferMarkdown && root.width > 0 && root.placeHeight() >= 0
    }
    function placeHeight() { return MarkdownHeights.answerHeight(shownText, width, 14, markdownColor) }
    Item {
        width: root.width
        height: markdown.item ? markdown.height : pace.deferred ? root.placeHeight() : 0
        // The answer's width is its own from the start: its texts are laid out once, at it.
        Loader {
            id: markdown
            width: parent.width
            active: !pace.deferred
            sourceComponent: AgentMarkdown {
                width: root.width
                text: root.shownText
                fontSize: 14
                color: root.markdownColor
            }
        }
    }

    Item {
        visible: root.showFooter
        width: root.width
        height: Math.max(time.implicitHeight, copy.implicitHeight)
        Text {
            id: time
            objectName: "answer_time"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.sentAtMs > 0
            text: root.sentAtMs > 0 ? Qt.formatTime(new Date(root.sentAtMs), "hh:mm") : ""
            color: AppThemeService.textHint
            font.pixelSize: 11
        }
        Text {
            id: copy
            objectName: "answer_copy"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "Copy"
            color: AppThemeService.textHint
            font.pixelSize: 12
            ZqPressArea {
                anchors.fill: parent
                anchors.margins: -4
                // Every finished reply has one: the name says which.
                name: "Copy the reply \u201C" + root.shownText.slice(0, 400).replace(/[*_`#>\[\]]/g, "").trim().slice(0, 40) + "\u201D"
                ringRadius: 4
                onClicked: if (ChatClipboard.copy(root.shownText)) root.copied()
            }
        }
    }
}
