import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The one view of a request, in full, row or line size (a settled request always draws as
// its line). Every decision lives in the controller; this file lays it out.
Item {
    id: root
    required property RequestCardController controller
    // The request drawn: the last controller given. A host drops a settled request (null) in
    // the same change that removes this card, so its bindings never read a null controller.
    property RequestCardController _last: null
    readonly property RequestCardController shown: controller !== null ? controller : _last
    onControllerChanged: if (controller !== null) _last = controller
    required property string keyPrefix
    // 0 full, 1 row, 2 line (RequestSize).
    property int size: 0
    property bool surface: false
    // The height the card may take; 0 or less: the window's.
    property real maxHeight: 0
    // Extra content after the body items (full, and a settled line's details), or in place of
    // the quote (row).
    property Component below: null
    // Right of the row's title.
    property Component trailing: null
    // Left of a row (an assignee's face).
    property Component face: null
    // The row's meta text; undefined when absent (an empty text still counts as present).
    property var rowMeta: undefined
    property string rowMetaTip: ""

    readonly property bool hasRowMeta: rowMeta !== undefined && rowMeta !== null
    readonly property real windowHeight: Window.window ? Window.window.height : 800
    readonly property bool narrowWindow: Window.window ? Window.window.width < 600 : false
    readonly property var fitted: shown !== null ? shown.fit(maxHeight > 0 ? maxHeight : windowHeight)
                                                 : ({tight: false, cardMax: 0, bodyMax: 0, mediaMax: 0, detailsMax: 0})
    readonly property real pad: surface ? 14 : 0
    readonly property real margin: surface ? 4 : 0

    objectName: keyPrefix + "_card"
    implicitWidth: 420
    implicitHeight: (loader.item ? loader.item.implicitHeight : 0) + 2 * pad + 2 * margin
    // Tab onto an answer says the question with the kind of ask: a reader speaks the group it enters.
    Accessible.name: shown === null ? "" : shown.headline === "" ? shown.kindLabel : shown.kindLabel + ": " + shown.headline
    Accessible.role: Accessible.Grouping

    onSizeChanged: if (shown !== null) shown.size = size
    Component.onCompleted: {
        _last = controller
        if (shown !== null) shown.size = size
    }

    Loader {
        anchors.fill: parent
        anchors.topMargin: root.margin
        anchors.bottomMargin: root.margin
        active: root.surface && root.shown !== null && root.shown.layout !== "line"
        sourceComponent: Component { RequestSurface {} }
    }

    Loader {
        id: loader
        x: root.pad
        y: root.pad + root.margin
        width: root.width - 2 * root.pad
        height: item ? item.implicitHeight : 0
        clip: root.surface
        sourceComponent: root.shown === null ? null
                                             : root.shown.layout === "line" ? lineLayout
                                             : root.shown.layout === "row" ? rowLayout : fullLayout
    }

    // ---- full ----
    Component {
        id: fullLayout
        Flickable {
            id: fullScroll
            readonly property bool tight: root.fitted.tight
            implicitHeight: Math.min(fullColumn.implicitHeight, root.fitted.cardMax - 2 * root.pad)
            contentHeight: fullColumn.implicitHeight
            interactive: tight && contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: tight

            ColumnLayout {
                id: fullColumn
                width: fullScroll.width
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    MaterialIcon {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 1
                        name: root.shown.kindIcon
                        size: 16
                        color: root.shown.kindIsProblem ? RequestInks.danger : RequestInks.mutedInk
                    }
                    Column {
                        id: questionColumn
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 2
                        Text {
                            objectName: root.keyPrefix + "_meta"
                            width: questionColumn.width
                            visible: text.length > 0
                            text: root.shown.metaLine
                            font.pixelSize: 12
                            color: RequestInks.mutedInk
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        // The question heads the card for a screen reader; it is no stop for Tab.
                        Item {
                            objectName: root.keyPrefix + "_question_heading"
                            width: questionColumn.width
                            height: question.implicitHeight
                            Accessible.role: Accessible.Heading
                            Accessible.name: root.shown.headline
                            Text {
                                id: question
                                objectName: root.keyPrefix + "_question"
                                width: parent.width
                                text: root.shown.headline
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: RequestInks.strongInk
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                maximumLineCount: root.shown.headlineFromBody ? 100000 : 3
                                elide: Text.ElideRight
                            }
                        }
                        Item { width: 1; height: 2; visible: reasonText.visible }
                        Text {
                            id: reasonText
                            objectName: root.keyPrefix + "_reason"
                            width: questionColumn.width
                            visible: text.length > 0
                            text: root.shown.reason
                            // Why it asks: read with the question, not only seen.
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font.pixelSize: 12
                            color: RequestInks.mutedInk
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                        }
                    }
                }

                // What the request is about (a path, a command): read in place, no stop for Tab.
                Item {
                    objectName: root.keyPrefix + "_body_box"
                    Accessible.role: Accessible.Grouping
                    Accessible.name: "Details"
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    Layout.leftMargin: 24
                    visible: root.shown.hasBody || root.below !== null
                    implicitHeight: Math.min(bodyItems.implicitHeight, root.fitted.bodyMax)
                    Layout.preferredHeight: implicitHeight
                    Flickable {
                        objectName: root.keyPrefix + "_body"
                        width: parent.width
                        height: parent.height
                        contentHeight: bodyItems.implicitHeight
                        interactive: contentHeight > height
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        RequestBodyItems {
                            id: bodyItems
                            width: parent.width
                            controller: root.shown
                            keyPrefix: root.keyPrefix
                            drawnOpen: true
                            mediaMax: root.fitted.mediaMax
                            below: root.below
                        }
                    }
                }

                RequestAnswerArea {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    controller: root.shown
                    keyPrefix: root.keyPrefix
                    sizeName: "full"
                    narrowWindow: root.narrowWindow
                }
            }
        }
    }

    // ---- row ----
    Component {
        id: rowLayout
        ColumnLayout {
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Loader {
                    Layout.alignment: Qt.AlignTop
                    active: root.face !== null
                    visible: active
                    sourceComponent: root.face
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Rectangle {
                        objectName: root.keyPrefix + "_row_open"
                        Layout.fillWidth: true
                        implicitHeight: titleRow.implicitHeight + 4
                        radius: 8
                        color: titleTap.pressed ? RequestInks.fieldFill : "transparent"
                        // The title opens the request in full, from the keyboard too.
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: root.shown.headline
                        Accessible.focusable: true
                        Accessible.focused: activeFocus
                        Accessible.onPressAction: root.shown.openRequest()
                        Keys.onReturnPressed: root.shown.openRequest()
                        Keys.onEnterPressed: root.shown.openRequest()
                        Keys.onSpacePressed: root.shown.openRequest()
                        ZqFocusRing { targetRadius: 8 }
                        RowLayout {
                            id: titleRow
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Text {
                                objectName: root.keyPrefix + "_question"
                                Layout.fillWidth: true
                                text: root.shown.headline
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                color: RequestInks.strongInk
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                            }
                            Loader {
                                active: root.trailing !== null
                                visible: active
                                sourceComponent: root.trailing
                            }
                        }
                        TapHandler { id: titleTap; onTapped: root.shown.openRequest() }
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: root.below !== null
                        visible: active
                        sourceComponent: root.below
                    }
                    Item {
                        objectName: root.keyPrefix + "_summary"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        visible: root.below === null && root.shown.rowQuote.length > 0
                        implicitHeight: quote.implicitHeight
                        property alias text: quote.text
                        Rectangle { width: 2; height: parent.height; color: RequestInks.cardBorder }
                        Text {
                            id: quote
                            x: 10
                            width: parent.width - 10
                            text: root.shown.rowQuote
                            font.pixelSize: 14
                            color: RequestInks.mutedInk
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                    }
                    ReviewMediaStrip {
                        objectName: root.keyPrefix + "_media_strip"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        visible: root.shown.mediaItems.length > 0
                        items: root.shown.mediaItems
                    }
                    Loader {
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        active: !(root.hasRowMeta && root.shown.notice.length === 0)
                        visible: active
                        sourceComponent: Component {
                            RequestAnswerArea {
                                controller: root.shown
                                keyPrefix: root.keyPrefix
                                sizeName: "row"
                            }
                        }
                    }
                }
            }
            // With meta text the answer area spans the whole row, under the face.
            Loader {
                Layout.fillWidth: true
                active: root.hasRowMeta && root.shown.notice.length === 0
                visible: active
                sourceComponent: Component {
                    RequestAnswerArea {
                        controller: root.shown
                        keyPrefix: root.keyPrefix
                        sizeName: "row"
                        hasRowMeta: true
                        rowMeta: root.hasRowMeta ? String(root.rowMeta) : ""
                        rowMetaTip: root.rowMetaTip
                        hasFace: root.face !== null
                    }
                }
            }
        }
    }

    // ---- line ----
    Component {
        id: lineLayout
        ColumnLayout {
            spacing: 4
            readonly property bool waiting: !root.shown.settled
            Rectangle {
                objectName: root.keyPrefix + "_answered"
                property alias text: lineLabel.text
                Layout.fillWidth: parent.waiting
                implicitWidth: lineRow.implicitWidth + 8
                implicitHeight: lineRow.implicitHeight + 6
                radius: 6
                color: lineTap.pressed && lineTap.enabled ? RequestInks.fieldFill : "transparent"
                function activate() { root.shown.settled ? root.shown.toggleExpanded() : root.shown.openRequest() }
                // The line opens its request, or its details, from the keyboard too.
                activeFocusOnTab: lineTap.enabled
                Accessible.role: Accessible.Button
                Accessible.name: lineLabel.text
                Accessible.focusable: lineTap.enabled
                Accessible.focused: activeFocus
                Accessible.onPressAction: if (lineTap.enabled) activate()
                Keys.onReturnPressed: if (lineTap.enabled) activate()
                Keys.onEnterPressed: if (lineTap.enabled) activate()
                Keys.onSpacePressed: if (lineTap.enabled) activate()
                ZqFocusRing { targetRadius: 6 }
                RowLayout {
                    id: lineRow
                    x: 4
                    width: parent.width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    MaterialIcon {
                        name: root.shown.lineIcon
                        size: 14
                        color: RequestInks.mutedInk
                    }
                    Text {
                        id: lineLabel
                        Layout.fillWidth: true
                        Layout.maximumWidth: implicitWidth
                        text: root.shown.lineText
                        font.pixelSize: 12
                        color: RequestInks.mutedInk
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                    }
                    Item { Layout.fillWidth: true; visible: !root.shown.settled }
                    Text {
                        visible: !root.shown.settled
                        text: root.shown.viewWord
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: RequestInks.accent
                    }
                    MaterialIcon {
                        visible: root.shown.settled && (root.shown.hasDetails || root.below !== null)
                        name: root.shown.expanded ? "expand_less" : "expand_more"
                        size: 15
                        color: RequestInks.mutedInk
                    }
                }
                TapHandler {
                    id: lineTap
                    enabled: !root.shown.settled || root.shown.hasDetails || root.below !== null
                    onTapped: parent.activate()
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 22
                visible: root.shown.settled && text.length > 0
                text: root.shown.quotedAnswer
                font.pixelSize: 12
                color: RequestInks.mutedInk
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            Flickable {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(details.implicitHeight, root.fitted.detailsMax)
                visible: root.shown.settled && root.shown.expanded && (root.shown.hasDetails || root.below !== null)
                contentHeight: details.implicitHeight
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                RequestBodyItems {
                    id: details
                    width: parent.width
                    controller: root.shown
                    keyPrefix: root.keyPrefix
                    drawnOpen: false
                    below: root.below
                }
            }
            Flow {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                visible: root.shown.settled && root.shown.linkButtons.length > 0
                spacing: 4
                Repeater {
                    model: root.shown.settled ? root.shown.linkButtons : []
                    delegate: ActivityButton {
                        required property var modelData
                        objectName: root.keyPrefix + "_" + modelData.value
                        kind: ActivityButtons.kindOf(modelData.role)
                        label: modelData.label
                        buttonHeight: 30
                        onClicked: root.shown.pressValue(modelData.value)
                    }
                }
            }
        }
    }
}
