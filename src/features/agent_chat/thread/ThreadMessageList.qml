import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The open thread, one keyed row per stored message; an agent row draws its turn box.
ListView {
    id: root

    required property ThreadRowsModel thread
    property bool canStopTurn: false
    property bool busy: false
    property QtObject takeSource: null
    // The open thread (the chat controller's `thread`): it pages older messages in and asks
    // whether the end is held.
    property QtObject threadState: null
    // The thread whose device asks and approvals the turns draw; empty draws none.
    property string askThreadId: ""
    property var drawnApprovalIds: []
    // The thread's standing-permission records, drawn with the turns' server approvals.
    property var permissionRecords: []
    // The face at the head of each turn.
    property string faceUrl: ""
    property string surface: ""
    signal copied()
    signal editRequested(int index)
    signal continueRequested()
    signal retryRequested()
    signal followUpChosen(string question)
    signal mediaRetryRequested(string executionId, string toolName)

    model: thread.rows
    spacing: 0
    cacheBuffer: 1200
    clip: true

    // The footer's asks after the messages above them, for Tab as on screen.
    ZqDrawnTabOrder { view: root }

    // The end stays in view from the moment the thread shows until the person scrolls; while
    // a turn runs (and 45 s after) the follower jumps to the end after each layout unless the
    // person has scrolled away.
    // Read when asked, not bound: a handler of contentHeight or originY may run before a
    // binding on them has seen the change.
    function endOffset() { return Math.max(originY, originY + contentHeight - height) }
    property bool placing: false
    // Qt's own jump to the end goes where the rows' estimated heights put it, often past the
    // real rows: an empty view, whose next layout moves the end again. The last row's own place
    // is exact, and the footer follows it.
    function showEnd() {
        if (count > 0) positionViewAtIndex(count - 1, ListView.End)
        if (contentY < endOffset()) contentY = endOffset()
    }
    // A jump made while the list lays out (its content grew) is undone by the rest of that
    // layout: until the layout is over the view's moves are the list's own, and the end is
    // shown once more after it.
    property bool settling: false
    property real placedAt: NaN
    function toEnd() {
        placing = true
        showEnd()
        placedAt = contentY
        placing = false
        settling = true
        Qt.callLater(root.settleAtEnd)
    }
    function holdEnd() {
        // Moved above the end by anything but the hold itself (the bar's track, a key, a call),
        // between two layouts: it lets go rather than pull the view back.
        if (endHold.holdingEnd && !placing && !settling && Math.abs(contentY - placedAt) > 0.5 && contentY < endOffset() - 0.5)
            endHold.userScroll()
        // A layout that the jump itself set off moves the end once more after it, never
        // inside it: jumps nested in one layout create delegates without end.
        if (!endHold.applyContentDimensions(originY, endOffset())) {
            if (placing) Qt.callLater(root.settleAtEnd)
            else toEnd()
        }
        // Older messages put in above stop a fling or spring-back that runs towards the top.
        if (endHold.applyNewDimensions(flicking || (moving && !dragging))) cancelFlick()
        follow.metricsChanged(endOffset(), contentY)
    }
    function settleAtEnd() {
        settling = false
        if (!endHold.holdingEnd || Math.abs(contentY - endOffset()) <= 0.5) return
        placing = true
        showEnd()
        placedAt = contentY
        placing = false
    }
    // The person sent a message or opened a thread: follow its end again.
    function latch() { follow.latch() }

    EndHoldingPosition { id: endHold }
    StreamFollow {
        id: follow
        objectName: "thread_follow"
        running: root.canStopTurn
        onRequestFrame: Qt.callLater(follow.afterFrame)
        onJumpTo: root.toEnd()
    }
    // The chat asks whether the end is held when older messages arrive.
    readonly property QtObject scrollOwner: threadState && typeof threadState.attachThreadPosition === "function" ? threadState : null
    Component.onCompleted: {
        endHold.applyViewportDimension(height)
        follow.wrap()
        follow.setMetrics(endOffset(), contentY)
        if (scrollOwner) scrollOwner.attachThreadPosition(endHold)
    }
    Component.onDestruction: {
        if (scrollOwner) scrollOwner.detachThreadPosition(endHold)
        follow.dispose()
    }
    // Another thread opened in this view holds its end, whatever the one before was left at
    // (scrolled up, or the window resized).
    readonly property string openThreadId: threadState ? threadState.currentConversationId : ""
    onOpenThreadIdChanged: {
        endHold.holdAgain()
        toEnd()
    }
    onContentHeightChanged: holdEnd()
    onOriginYChanged: holdEnd()
    onHeightChanged: {
        endHold.applyViewportDimension(height)
        holdEnd()
    }
    onMovementStarted: {
        jumpFrames = 0
        glide.stop()
        scrolled()
        endHold.userScroll()
    }
    // Every pointer on the thread, taken from no one: a press holds the follower's jumps.
    PointHandler {
        id: pointer
        target: null
        property bool cancelled: false
        onCanceled: cancelled = true
        onActiveChanged: {
            if (active) {
                cancelled = false
                follow.pointerDown()
            } else if (cancelled) {
                follow.pointerCancel()
            } else {
                follow.pointerUp()
            }
        }
    }
    // Older pages load as the person nears the top, and while the thread does not fill the view.
    readonly property QtObject pager: threadState && typeof threadState.threadNearTop === "function" ? threadState : null
    function askOlder() {
        if (pager && count > 0 && contentY - originY < height) pager.threadNearTop()
    }
    Connections {
        target: root.pager
        function onIsLoadingOlderMessagesChanged() { Qt.callLater(root.askOlder) }
    }
    onCountChanged: Qt.callLater(askOlder)
    property real lastContentY: 0
    onContentYChanged: {
        const delta = contentY - lastContentY
        lastContentY = contentY
        // Near the top, older pages come in whoever moved the view, the list's own layout too.
        askOlder()
        if (placing || settling) return
        scrolled()
        // Anything else that moves it ends a jump of Home or End.
        if (!jumping) jumpFrames = 0
        // Whatever moved it (the wheel, a drag, the bar's track or steps, a key or a call),
        // a place above the end lets the end go.
        if (height > 0) endHold.setPixels(contentY)
        follow.scrollUpdated(delta, endOffset(), contentY, dragging || moving || glide.active)
    }

    // While the person scrolls (and a few frames after), an answer that comes into view is
    // shown at its height at once and its blocks are made over the next frames, so no one
    // frame makes the several answers a long move brings.
    readonly property bool deferRows: scrolling || (ScrollBar.vertical ? ScrollBar.vertical.pressed : false)
    property bool scrolling: false
    property int stillFrames: 0
    function scrolled() {
        stillFrames = 0
        scrolling = true
    }
    Connections {
        target: root.Window.window
        enabled: root.scrolling
        function onFrameSwapped() {
            if (++root.stillFrames >= 12) root.scrolling = false
        }
    }

    // A mouse wheel's notches glide the view over the frames after them, at the display's
    // pace: the list's own wheel moves it only at its animation timer's ticks. A touchpad's
    // pixels, a sideways turn and a turn with a key held are the list's own.
    WheelGlide { id: glide; objectName: "thread_wheel_glide" }
    MouseArea {
        parent: root
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        // A scroller of a row's own under the pointer (a step's diff, a script's box) takes
        // the wheel while it can still move that way; at its end the thread moves.
        function innerScrollerCanMove(x, y, down) {
            let item = root.contentItem
            let p = root.mapToItem(item, x, y)
            let child = item.childAt(p.x, p.y)
            while (child) {
                p = item.mapToItem(child, p.x, p.y)
                if (child.flickableDirection !== undefined && child.interactive
                        && child.flickableDirection !== Flickable.HorizontalFlick
                        && child.contentHeight > child.height + 0.5) {
                    const top = child.originY
                    const bottom = child.originY + child.contentHeight - child.height
                    if (down ? child.contentY < bottom - 0.5 : child.contentY > top + 0.5) return true
                }
                item = child
                child = item.childAt(p.x, p.y)
            }
            return false
        }
        onWheel: (wheel) => {
            const notch = wheel.pixelDelta.y === 0 && wheel.angleDelta.x === 0 && wheel.angleDelta.y !== 0
                          && wheel.modifiers === Qt.NoModifier
                          && !innerScrollerCanMove(wheel.x, wheel.y, wheel.angleDelta.y < 0)
            wheel.accepted = notch
            if (!notch) return
            cancelFlick()
            jumpFrames = 0
            follow.markUserInput()
            scrolled()
            glide.notch(-wheel.angleDelta.y / 120 * Qt.styleHints.wheelScrollLines)
            root.Window.window.update()
        }
    }
    Connections {
        target: root.Window.window
        enabled: glide.active
        function onAfterAnimating() {
            const wanted = root.contentY + glide.advance()
            const placed = Math.max(root.originY, Math.min(root.endOffset(), wanted))
            // At either end what is left goes.
            if (placed !== wanted) glide.stop()
            root.contentY = placed
            if (glide.active) root.Window.window.update()
        }
    }

    // The keyboard reads the thread from wherever it rests in it (a bubble, a code block's
    // "Copy"): Page Up and Page Down by nine tenths of the view, Home and End (Ctrl or not)
    // to its first and last rows. Older pages come in at the top as the pointer's scrolls do.
    function pageBy(direction) {
        const wanted = Math.max(originY, Math.min(endOffset(), contentY + direction * height * 0.9))
        if (Math.abs(wanted - contentY) < 0.5) return false
        cancelFlick()
        glide.stop()
        jumpFrames = 0
        scrolled()
        contentY = wanted
        Qt.callLater(keepKeyboardInView)
        return true
    }
    function showStart() {
        if (count > 0) positionViewAtIndex(0, ListView.Beginning)
        if (itemAtIndex(0) && contentY > originY) contentY = originY
    }
    // Home and End jump far, where Qt places the rows by their estimated heights: the first
    // jump lands near the row, the next ones, a frame apart, on it, as the rows around are
    // measured. A few frames at most, and none once the person scrolls.
    property int jumpTarget: 0
    property int jumpFrames: 0
    function jump(toEnd) {
        cancelFlick()
        glide.stop()
        scrolled()
        jumpTarget = toEnd ? 1 : -1
        jumpFrames = 8
        jumpAgain()
    }
    property bool jumping: false
    function jumpAgain() {
        jumping = true
        if (jumpTarget > 0) showEnd()
        else showStart()
        jumping = false
    }
    function jumpLanded() {
        if (jumpTarget > 0) return !!itemAtIndex(count - 1) && Math.abs(contentY - endOffset()) < 0.5
        return !!itemAtIndex(0) && contentY - originY < 0.5
    }
    Connections {
        target: root.Window.window
        enabled: root.jumpFrames > 0
        function onFrameSwapped() {
            if (root.jumpLanded()) root.jumpFrames = 0
            else if (--root.jumpFrames > 0) root.jumpAgain()
            if (root.jumpFrames === 0) root.keepKeyboardInView()
        }
    }
    Keys.onPressed: (event) => {
        if (event.modifiers !== Qt.NoModifier && event.modifiers !== Qt.ControlModifier) return
        const plain = event.modifiers === Qt.NoModifier
        if (event.key === Qt.Key_PageUp && plain) pageBy(-1)
        else if (event.key === Qt.Key_PageDown && plain) pageBy(1)
        else if (event.key === Qt.Key_Home) jump(false)
        else if (event.key === Qt.Key_End) jump(true)
        else return
        event.accepted = true
    }

    // A row the keys scrolled far away is let go with the stop the keyboard rested on, and the
    // list itself holds the keyboard (the window's keyboard keeper leaves it there): it hands it
    // on to the first stop in view once the rows there are made, so the keys keep reading the
    // thread instead of falling back to the page's first control.
    property bool holdsKeyboard: true
    function firstStopIn(item) {
        if (!item.visible || !item.enabled) return null
        if (item.activeFocusOnTab && item !== root) {
            const at = item.mapToItem(root, 0, 0)
            if (at.y + item.height > 0 && at.y < root.height) return item
        }
        for (let i = 0; i < item.children.length; ++i) {
            const found = firstStopIn(item.children[i])
            if (found) return found
        }
        return null
    }
    function keepKeyboardInView() {
        if (Window.activeFocusItem !== root) return
        const rows = []
        for (let i = 0; i < contentItem.children.length; ++i) {
            const row = contentItem.children[i]
            if (row.visible && row.y + row.height > contentY && row.y < contentY + height) rows.push(row)
        }
        rows.sort((a, b) => a.y - b.y)
        for (const row of rows) {
            const stop = firstStopIn(row)
            if (stop) {
                stop.forceActiveFocus(Qt.OtherFocusReason)
                return
            }
        }
    }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            if (root.Window.activeFocusItem === root) Qt.callLater(root.keepKeyboardInView)
        }
    }

    // The person's message actions; whether a turn runs is read once, as it opens.
    Menu {
        id: messageActions
        objectName: "message_actions"
        property int index: -1
        property string content
        property bool canEdit: false
        PopupNode { popup: messageActions; name: "Message menu" }
        function openFor(index, content, position, item, byKeyboard) {
            messageActions.index = index
            messageActions.content = content
            messageActions.canEdit = !root.canStopTurn
            messageActions.popup(item, position.x, position.y)
            // Opened from the keyboard, the first entry shown takes it, as in any menu.
            if (byKeyboard) {
                for (let i = 0; i < messageActions.count; ++i) {
                    const entry = messageActions.itemAt(i)
                    if (!entry || !entry.visible) continue
                    messageActions.currentIndex = i
                    entry.forceActiveFocus(Qt.MenuBarFocusReason)
                    break
                }
            }
        }
        background: Rectangle {
            implicitWidth: 200
            color: AppThemeService.sheetBackground
            radius: 10
            border.color: AppThemeService.cardBorderColor
        }
        component Entry: MenuItem {
            id: entry
            property string glyph
            implicitHeight: 40
            // Named even when the tree was switched on after the menu was made.
            Accessible.name: text
            contentItem: Row {
                spacing: 10
                MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: entry.glyph; size: 18; color: AppThemeService.textPrimary }
                Text { anchors.verticalCenter: parent.verticalCenter; text: entry.text; font.pixelSize: 13; color: AppThemeService.textPrimary }
            }
            background: Rectangle { color: entry.highlighted ? AppThemeService.dividerColor : "transparent" }
        }
        Entry {
            objectName: "message_action_edit"
            text: "Edit message"
            glyph: "edit_rounded"
            visible: messageActions.canEdit
            height: visible ? implicitHeight : 0
            onTriggered: root.editRequested(messageActions.index)
        }
        Entry {
            objectName: "message_action_copy"
            text: "Copy message"
            glyph: "content_copy_rounded"
            onTriggered: if (ChatClipboard.copy(messageActions.content)) root.copied()
        }
    }

    delegate: Loader {
        id: row
        required property string kind
        required property int index
        required property string content
        required property string shownText
        required property bool showBubble
        required property bool showActions
        required property bool stopped
        required property bool last
        required property double timeMs
        required property var tiles
        required property double topGap
        required property double bottomGap
        required property QtObject turn
        required property bool bodyEmpty
        required property bool showsAsks
        required property var asksAfter
        required property var asksBefore
        required property string moment
        required property string momentKey

        objectName: "row_" + kind + "_" + index
        width: ListView.view.width
        sourceComponent: kind === "person" ? person : kind === "agent" ? agent : kind === "brief" ? brief : system
    }

    // Made once for the list, not once a row: each row picks one; `row` is the row it is
    // made in.
    Component {
        id: system
        Item {
            readonly property Item row: parent
            height: 0
        }
    }

    Component {
        id: brief
        RunBriefRow {
            readonly property Item row: parent
            width: row.width
            brief: row.content
        }
    }

    Component {
        id: person
        Column {
            readonly property Item row: parent
            topPadding: row.topGap
            bottomPadding: row.bottomGap
            spacing: 6
            // Most messages carry no attachment: their tiles are not made.
            Loader {
                active: row.tiles.length > 0
                visible: active
                width: Math.min(row.width, 620)
                anchors.right: parent.right
                sourceComponent: Flow {
                    objectName: "sent_tiles"
                    layoutDirection: Qt.RightToLeft
                    spacing: 6
                    Repeater {
                        model: row.tiles
                        delegate: Rectangle {
                            required property var modelData
                            objectName: "sent_tile_" + modelData.kind
                            width: modelData.width
                            height: modelData.height
                            radius: 12
                            color: Qt.rgba(1, 1, 1, 0.06)
                            clip: true
                            Image {
                                id: picture
                                anchors.fill: parent
                                visible: modelData.kind === "image" || modelData.kind === "poster"
                                source: modelData.kind === "image" ? modelData.url : modelData.kind === "poster" ? modelData.poster : ""
                                sourceSize.width: modelData.width * 2
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                            }
                            // A picture that no longer loads says so; a poster falls back to the label.
                            readonly property bool failed: picture.status === Image.Error
                            Text {
                                objectName: "sent_tile_expired"
                                anchors.centerIn: parent
                                visible: modelData.kind === "image" && parent.failed
                                width: parent.width - 16
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                text: "\u26D3\nattachment expired"
                                color: AppThemeService.textSecondary
                            }
                            // The icon font: a mark like U+2398 is missing from many desktops' fonts.
                            Column {
                                anchors.centerIn: parent
                                width: parent.width - 8
                                visible: modelData.kind === "label" || modelData.kind === "unsupportedImage"
                                         || (modelData.kind === "poster" && parent.failed)
                                MaterialIcon {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    name: modelData.kind === "unsupportedImage" ? "hide_image_rounded"
                                          : modelData.icon === "film" ? "movie_rounded"
                                          : modelData.icon === "music" ? "music_note_rounded" : "description_rounded"
                                    size: 20
                                    color: AppThemeService.textSecondary
                                }
                                Text {
                                    width: parent.width
                                    visible: modelData.kind !== "unsupportedImage"
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideMiddle
                                    text: modelData.label
                                    color: AppThemeService.textSecondary
                                }
                            }
                        }
                    }
                }
            }
            Rectangle {
                id: bubble
                objectName: "person_bubble"
                visible: row.showBubble
                anchors.right: parent.right
                // A narrow pane wraps the text rather than pushing it past the left edge.
                readonly property real widest: Math.min(620, row.width)
                width: Math.min(widest, Math.max(bubbleText.implicitWidth, 40) + 28)
                height: bubbleText.implicitHeight + 20
                radius: 18
                color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.18)
                // For the keyboard and a screen reader the bubble is the message: the menu key
                // (or Shift+F10) offers what the right button does.
                activeFocusOnTab: true
                Accessible.role: Accessible.ListItem
                Accessible.name: "Your message \u201C" + row.shownText.slice(0, 80) + "\u201D"
                Accessible.focusable: true
                function offerActions() { messageActions.openFor(row.index, row.content, Qt.point(0, bubble.height), bubble, true) }
                Keys.onMenuPressed: offerActions()
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                        offerActions()
                        event.accepted = true
                    }
                }
                ZqFocusRing { targetRadius: 18 }
                // A long press, or the right button, offers the message's actions; a left tap
                // does nothing, so the bubble is no button.
                TapHandler {
                    objectName: "person_bubble_press"
                    acceptedButtons: Qt.RightButton
                    onTapped: (point) => messageActions.openFor(row.index, row.content, point.position, parent)
                }
                TapHandler {
                    objectName: "person_bubble_long_press"
                    onLongPressed: messageActions.openFor(row.index, row.content, point.position, parent)
                }
                TextEdit {
                    id: bubbleText
                    objectName: "person_text"
                    x: 14
                    y: 10
                    width: Math.min(implicitWidth, parent.widest - 28)
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: row.shownText
                    color: AppThemeService.textPrimary
                }
            }
            // Only the person's latest message offers these: the others make none.
            Loader {
                active: row.showActions
                visible: active
                anchors.right: parent.right
                sourceComponent: Row {
                    objectName: "person_actions"
                    spacing: 14
                    Text {
                        objectName: "action_copy"
                        text: "Copy"
                        color: AppThemeService.textHint
                        ZqPressArea { anchors.fill: parent; anchors.margins: -3; name: "Copy your message \u201C" + row.shownText.slice(0, 40) + "\u201D"; ringRadius: 4; onClicked: if (ChatClipboard.copy(row.shownText)) root.copied() }
                    }
                    Text {
                        objectName: "action_edit"
                        text: "\u270E Edit"
                        color: AppThemeService.textHint
                        opacity: root.canStopTurn ? 0 : 1
                        Behavior on opacity { NumberAnimation { duration: 200 } }
                        ZqPressArea {
                            objectName: "action_edit_area"
                            anchors.fill: parent
                            anchors.margins: -3
                            name: "Edit your message \u201C" + row.shownText.slice(0, 40) + "\u201D"
                            ringRadius: 4
                            enabled: !root.canStopTurn
                            onClicked: root.editRequested(row.index)
                        }
                    }
                }
            }
        }
    }

    Component {
        id: agent
        Column {
            readonly property Item row: parent
            bottomPadding: row.bodyEmpty && !row.stopped ? 0 : 16
            spacing: 8
            // The box draws the turn's approvals between its steps and its words when it
            // holds their place; otherwise they follow the box.
            readonly property bool asksInBox: !row.bodyEmpty && !!row.turn && row.turn.drawsAsks
            Component {
                id: turnAsks
                Column {
                    spacing: 8
                    topPadding: 4
                    bottomPadding: 4
                    ThreadApprovals {
                        objectName: "turn_asks_" + row.index
                        visible: count > 0
                        width: parent.width
                        threadId: row.showsAsks ? root.askThreadId : ""
                        after: row.asksAfter
                        before: row.asksBefore
                    }
                    ThreadServerCards {
                        objectName: "turn_server_cards_" + row.index
                        visible: count > 0
                        width: parent.width
                        threadId: row.showsAsks ? root.askThreadId : ""
                        after: row.asksAfter
                        before: row.asksBefore
                        drawn: root.drawnApprovalIds
                        records: root.permissionRecords
                    }
                }
            }
            AgentTurnBox {
                visible: !row.bodyEmpty
                width: row.width
                deferText: root.deferRows
                asks: turnAsks
                turn: row.turn
                busy: root.busy
                takeSource: root.takeSource
                faceUrl: root.faceUrl
                surface: root.surface
                onCopied: root.copied()
                onRetryRequested: root.retryRequested()
                onFollowUpChosen: (question) => root.followUpChosen(question)
                onMediaRetryRequested: (executionId, toolName) => root.mediaRetryRequested(executionId, toolName)
            }
            // Made only for the turns that have them: most have neither, and a row is made
            // each time it comes into view.
            Loader {
                objectName: "moment_row_" + row.index
                active: row.moment !== "" && !row.bodyEmpty
                visible: active
                width: row.width
                sourceComponent: MomentActionsRow {
                    messageId: row.momentKey
                    metadata: row.moment
                }
            }
            // The approvals follow the box only where it does not hold their place: made
            // only then, as most turns draw theirs in the box or have none.
            Loader {
                objectName: "turn_asks_after_slot_" + row.index
                active: row.showsAsks && !parent.asksInBox
                visible: !!item && item.shows
                width: row.width
                sourceComponent: Column {
                    readonly property bool shows: asksAfter.count > 0 || cardsAfter.count > 0
                    spacing: 8
                    ThreadApprovals {
                        id: asksAfter
                        objectName: "turn_asks_after_" + row.index
                        visible: count > 0
                        width: parent.width
                        threadId: root.askThreadId
                        after: row.asksAfter
                        before: row.asksBefore
                    }
                    ThreadServerCards {
                        id: cardsAfter
                        objectName: "turn_server_cards_after_" + row.index
                        visible: count > 0
                        width: parent.width
                        threadId: root.askThreadId
                        after: row.asksAfter
                        before: row.asksBefore
                        drawn: root.drawnApprovalIds
                        records: root.permissionRecords
                    }
                }
            }
            Loader {
                active: row.stopped
                visible: active
                width: row.width
                sourceComponent: StoppedReplyLine {
                    objectName: "stopped_line"
                    continueKey: "stopped_continue"
                    onContinue: row.last && !root.canStopTurn ? function() { root.continueRequested() } : null
                }
            }
        }
    }
}
