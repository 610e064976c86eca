import QtQuick
import Quarnhold

// An agent answer drawn from its markdown: one keyed item per block, so a streaming answer
// grows its last block in place. Each block is its kind's item itself, made straight from
// its component (no loader, no wrapper): an answer comes into view with some twenty.
Column {
    id: root

    required property string text
    property real fontSize: 15
    property color color: AppThemeService.textPrimary
    readonly property color accent: AppThemeService.accentColor
    readonly property alias blockCount: blocks.count

    spacing: 8

    // The blocks go into this column, before "Show more". Declared before the presenter, the
    // maker completes after it and makes the first blocks at once; the column, completing
    // last, lays them out: the answer has its height as it is made, as the thread's list needs.
    MarkdownBlockItems {
        id: blocks
        model: presenter.blocks
        into: root
        fallback: "paragraph"
        components: ({
            paragraph: paragraph, heading: heading, horizontalRule: rule, blockquote: quote,
            unorderedList: bullets, orderedList: numbers, codeBlock: codePanel, table: table
        })
    }

    AgentMarkdownPresenter {
        id: presenter
        text: root.text
        fontSize: root.fontSize
        color: root.color
    }

    Component {
        id: paragraph
        AgentSpanText {
            required property int index
            required property string kind
            required property var texts
            objectName: "md_" + kind + "_" + index
            width: root.width
            spans: texts[0]
            baseColor: root.color
            fontSize: root.fontSize
        }
    }
    Component {
        id: heading
        AgentSpanText {
            required property int index
            required property int level
            required property var texts
            objectName: "md_heading_" + index
            width: root.width
            topPadding: index > 0 ? 8 : 0
            spans: texts[0]
            baseColor: root.color
            fontSize: [22, 19, 17, 15, 15, 15][Math.min(5, Math.max(0, level - 1))]
            fontWeight: level <= 2 ? Font.Bold : Font.DemiBold
        }
    }
    Component {
        id: rule
        Item {
            required property int index
            objectName: "md_horizontalRule_" + index
            width: root.width
            height: 9
            Rectangle {
                y: 4
                width: parent.width
                height: 1
                color: AppThemeService.dividerColor
                opacity: 0.9
            }
        }
    }
    Component {
        id: quote
        Rectangle {
            required property int index
            required property var texts
            objectName: "md_blockquote_" + index
            width: root.width
            height: quoteText.implicitHeight + 12
            color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.05)
            Rectangle {
                width: 3
                height: parent.height
                color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.5)
            }
            AgentSpanText {
                id: quoteText
                x: 12
                y: 6
                width: parent.width - 18
                spans: parent.texts[0]
                baseColor: Qt.rgba(root.color.r, root.color.g, root.color.b, root.color.a * 0.85)
                fontSize: root.fontSize
                font.italic: true
            }
        }
    }
    // A list's items are its texts, each with its mark in the text's left padding.
    Component {
        id: bullets
        Column {
            id: bulletList
            required property int index
            required property var texts
            objectName: "md_unorderedList_" + index
            width: root.width
            spacing: 4
            Repeater {
                model: bulletList.texts
                delegate: AgentSpanText {
                    required property var modelData
                    width: bulletList.width
                    leftPadding: 14
                    spans: modelData
                    baseColor: root.color
                    fontSize: root.fontSize
                    Rectangle {
                        y: root.fontSize * 0.55
                        width: 6
                        height: 6
                        radius: 3
                        color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.6)
                    }
                }
            }
        }
    }
    Component {
        id: numbers
        Column {
            id: numberList
            required property int index
            required property var texts
            objectName: "md_orderedList_" + index
            width: root.width
            spacing: 4
            Repeater {
                model: numberList.texts
                delegate: AgentSpanText {
                    required property var modelData
                    required property int index
                    width: numberList.width
                    leftPadding: 30
                    spans: modelData
                    baseColor: root.color
                    fontSize: root.fontSize
                    Text {
                        width: 24
                        text: (index + 1) + "."
                        textFormat: Text.PlainText
                        color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.8)
                        font.pixelSize: root.fontSize
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
    Component {
        id: codePanel
        AgentCodeBlock {
            required property int index
            required property string meta
            objectName: "md_codeBlock_" + index
            width: root.width
            language: meta
        }
    }
    Component {
        id: table
        AgentMarkdownTable {
            required property int index
            objectName: "md_table_" + index
            width: root.width
            baseColor: root.color
            fontSize: root.fontSize
        }
    }

    // The rest of a very long answer, a part at a time.
    Text {
        objectName: "md_show_more"
        visible: presenter.hiddenChars > 0
        text: presenter.moreLabel
        color: root.accent
        font.pixelSize: root.fontSize - 1
        font.weight: Font.DemiBold
        ZqPressArea {
            anchors.fill: parent
            anchors.margins: -4
            name: "Show more of this reply"
            ringRadius: 4
            onClicked: presenter.showMore()
        }
    }
}
