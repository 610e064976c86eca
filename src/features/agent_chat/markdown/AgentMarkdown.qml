import QtQuick
import Quarnhold

// An agent answer drawn from its markdown: one keyed row per block, so a streaming answer
// grows its last block in place.
Column {
    id: root

    required property string text
    property real fontSize: 15
    property color color: AppThemeService.textPrimary
    readonly property color accent: AppThemeService.accentColor
    readonly property alias blockCount: blocks.count

    spacing: 8

    AgentMarkdownPresenter {
        id: presenter
        text: root.text
        fontSize: root.fontSize
        color: root.color
    }

    Repeater {
        id: blocks
        model: presenter.blocks
        delegate: Loader {
            id: block
            required property int index
            required property string kind
            required property int level
            required property var texts
            required property var rows
            required property string code
            required property string meta
            required property bool diff

            objectName: "md_" + kind + "_" + index
            width: root.width
            sourceComponent: {
                switch (kind) {
                case "heading": return heading
                case "horizontalRule": return rule
                case "blockquote": return quote
                case "unorderedList": return bullets
                case "orderedList": return numbers
                case "codeBlock": return codePanel
                case "table": return table
                default: return paragraph
                }
            }

            // In an item of its own: the Loader reads its item's natural width, which a text
            // lays out anew, unwrapped, at every change once asked.
            Component {
                id: paragraph
                Item {
                    width: block.width
                    implicitHeight: paragraphText.implicitHeight
                    AgentSpanText {
                        id: paragraphText
                        objectName: "md_text"
                        width: parent.width
                        spans: block.texts[0]
                        baseColor: root.color
                        fontSize: root.fontSize
                    }
                }
            }
            Component {
                id: heading
                Item {
                    width: block.width
                    implicitHeight: headingText.implicitHeight + (block.index > 0 ? 8 : 0)
                    AgentSpanText {
                        id: headingText
                        y: block.index > 0 ? 8 : 0
                        width: parent.width
                        spans: block.texts[0]
                        baseColor: root.color
                        fontSize: [22, 19, 17, 15, 15, 15][Math.min(5, Math.max(0, block.level - 1))]
                        fontWeight: block.level <= 2 ? Font.Bold : Font.DemiBold
                    }
                }
            }
            Component {
                id: rule
                Item {
                    implicitHeight: 9
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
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
                    implicitHeight: quoteText.implicitHeight + 12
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
                        spans: block.texts[0]
                        baseColor: Qt.rgba(root.color.r, root.color.g, root.color.b, root.color.a * 0.85)
                        fontSize: root.fontSize
                        font.italic: true
                    }
                }
            }
            Component {
                id: bullets
                Column {
                    spacing: 4
                    Repeater {
                        model: block.texts
                        delegate: Row {
                            required property var modelData
                            width: block.width
                            spacing: 8
                            Rectangle {
                                y: root.fontSize * 0.55
                                width: 6
                                height: 6
                                radius: 3
                                color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.6)
                            }
                            AgentSpanText {
                                width: parent.width - 14
                                spans: modelData
                                baseColor: root.color
                                fontSize: root.fontSize
                            }
                        }
                    }
                }
            }
            Component {
                id: numbers
                Column {
                    spacing: 4
                    Repeater {
                        model: block.texts
                        delegate: Row {
                            required property var modelData
                            required property int index
                            width: block.width
                            spacing: 6
                            Text {
                                width: 24
                                text: (index + 1) + "."
                                textFormat: Text.PlainText
                                color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.8)
                                font.pixelSize: root.fontSize
                                font.weight: Font.DemiBold
                            }
                            AgentSpanText {
                                width: parent.width - 30
                                spans: modelData
                                baseColor: root.color
                                fontSize: root.fontSize
                            }
                        }
                    }
                }
            }
            Component {
                id: codePanel
                AgentCodeBlock {
                    code: block.code
                    language: block.meta
                    diff: block.diff
                }
            }
            Component {
                id: table
                AgentMarkdownTable {
                    rows: block.rows
                    baseColor: root.color
                    fontSize: root.fontSize
                }
            }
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
