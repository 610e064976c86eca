import QtQuick
import QtQuick.Controls
import Quarnhold

// What the agent did during a turn: one header line (what happens now while live, a summary
// once over), the rows behind it when opened, each row's detail panel, the latest
// screenshot while live, and cost lines. Every wording and state comes from `log`
// (ActivityLogView); the view keeps only what is open.
Item {
    id: activityLog
    objectName: "agentActivityLog"

    required property var log
    // The person's Stop of a browser run: the host stops the running step, not the turn.
    signal stopBrowsing()
    property bool expanded: false
    property bool userToggled: false
    // Row keys whose detail panel is open; survives rebuilds of `log`.
    property var openRows: ({})

    readonly property bool empty: !log || log.empty
    readonly property bool listShown: !empty && (expanded || !log.showHeader)
    // A narrow window is touched rather than pointed at: every row gets a finger's height.
    readonly property bool narrow: Window.width > 0 && Window.width < 600
    readonly property real rowMin: narrow ? 44 : 30
    readonly property real headerMin: narrow ? 44 : 28

    implicitWidth: 360
    implicitHeight: empty ? 0 : container.implicitHeight
    visible: !empty
    Behavior on implicitHeight { NumberAnimation { duration: 250; easing.type: Easing.InOutCubic } }

    function toggleRow(key) {
        const next = Object.assign({}, openRows)
        next[key] = !next[key]
        openRows = next
    }

    Column {
        id: container
        width: parent.width
        visible: !activityLog.empty

        Item {
            id: header
            objectName: "activity_row"
            visible: activityLog.log && activityLog.log.showHeader
            function toggle() {
                activityLog.expanded = !activityLog.expanded
                activityLog.userToggled = true
            }
            // The steps open from the keyboard too.
            activeFocusOnTab: visible
            Accessible.role: Accessible.Button
            Accessible.name: activityLog.log ? activityLog.log.headerText : ""
            Accessible.focusable: true
            Accessible.focused: activeFocus
            Accessible.onPressAction: toggle()
            Keys.onReturnPressed: toggle()
            Keys.onEnterPressed: toggle()
            Keys.onSpacePressed: toggle()
            ZqFocusRing { targetRadius: 4 }
            width: parent.width
            height: visible ? activityLog.headerMin : 0
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                width: parent.width
                MaterialIcon {
                    objectName: "activityFailedMark"
                    visible: activityLog.log && activityLog.log.headerFailed
                    name: "error_outline_rounded"
                    size: 14
                    color: TurnInks.failedInk
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "activity_row_text"
                    visible: !(activityLog.log && activityLog.log.live)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, header.width - 40)
                    text: activityLog.log ? activityLog.log.headerText : ""
                    font.family: "Poppins"
                    font.pixelSize: 12
                    color: TurnInks.traceInk(0.55)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                GatedShimmer {
                    visible: !!(activityLog.log && activityLog.log.live)
                    anchors.verticalCenter: parent.verticalCenter
                    baseColor: TurnInks.shimmerStops[0]
                    highlightColor: TurnInks.shimmerStops[1]
                    Text {
                        objectName: "activity_row_live_text"
                        width: Math.min(implicitWidth, header.width - 40)
                        text: activityLog.log ? activityLog.log.headerText : ""
                        font.family: "Poppins"
                        font.pixelSize: 12
                        color: TurnInks.traceInk(0.9)
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                MaterialIcon {
                    name: "expand_more_rounded"
                    size: 16
                    color: TurnInks.traceInk(0.55)
                    rotation: activityLog.expanded ? 180 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    Behavior on rotation { NumberAnimation { duration: 200 } }
                }
            }
            TapHandler { onTapped: header.toggle() }
        }

        // While the agent drives its browser, its own Stop beside the composer's: the step
        // ends and its row reads "stopped", and the agent goes on from what it saw.
        AppPushButton {
            objectName: "browseStop"
            visible: !!(activityLog.log && activityLog.log.browsing)
            flat: true
            text: "Stop"
            Accessible.name: "Stop the browser"
            font.family: "Poppins"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            leftPadding: 10
            rightPadding: 10
            topPadding: 2
            bottomPadding: 2
            implicitHeight: visible ? 28 : 0
            onClicked: activityLog.stopBrowsing()
        }

        StepShot {
            objectName: "activityLatestShot"
            visible: !!(activityLog.log && activityLog.log.live && !activityLog.expanded
                        && activityLog.log.latestShot && activityLog.log.latestShot.source)
            width: parent.width
            source: visible ? activityLog.log.latestShot.source : ""
            caption: visible ? activityLog.log.latestShot.caption : ""
        }

        Item {
            objectName: "activity_steps"
            visible: activityLog.listShown
            width: parent.width
            height: visible ? steps.implicitHeight : 0
            Rectangle { width: 2; height: parent.height; color: TurnInks.divider }
            Column {
                id: steps
                x: 10
                width: parent.width - 10
                Repeater {
                    model: activityLog.listShown ? activityLog.log.rows : []
                    delegate: Loader {
                        required property var modelData
                        width: steps.width
                        sourceComponent: modelData.kind === "reasoning" ? prose : stepRow
                        property var row: modelData
                    }
                }
            }
        }

        Repeater {
            model: activityLog.empty ? [] : activityLog.log.costLines
            delegate: Text {
                required property string modelData
                text: modelData
                font.family: "Poppins"
                font.pixelSize: 11
                color: TurnInks.traceInk(0.5)
            }
        }
    }

    Component {
        id: prose
        Text {
            visible: !row.blank
            height: visible ? implicitHeight + 8 : 0
            topPadding: 4
            text: row.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: "Poppins"
            font.pixelSize: 12
            lineHeight: 1.5
            color: TurnInks.traceInk(0.95)
        }
    }

    Component {
        id: stepRow
        Column {
            id: step
            readonly property bool open: !!activityLog.openRows[row.key]
            objectName: "row_" + row.key
            Item {
                objectName: "step_" + row.key
                width: step.width
                height: Math.max(activityLog.rowMin, lineRow.implicitHeight)
                Row {
                    id: lineRow
                    x: row.delegate ? 14 : 0
                    spacing: 7
                    anchors.verticalCenter: parent.verticalCenter
                    StateDot {
                        anchors.verticalCenter: parent.verticalCenter
                        pending: row.pending
                        failed: row.failed
                    }
                    Text {
                        objectName: "stepLine"
                        visible: !row.active
                        width: Math.min(implicitWidth, step.width - 60)
                        text: row.line
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: "Poppins"
                        font.pixelSize: 12
                        color: row.failed ? TurnInks.failedInk : TurnInks.traceInk(row.pending ? 0.85 : 0.6)
                    }
                    // The step the live turn is on now.
                    GatedShimmer {
                        objectName: "activeStep"
                        visible: !!row.active
                        anchors.verticalCenter: parent.verticalCenter
                        baseColor: TurnInks.shimmerStops[0]
                        highlightColor: TurnInks.shimmerStops[1]
                        Text {
                            objectName: "activeStepLine"
                            width: Math.min(implicitWidth, step.width - 60)
                            text: row.line
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: "Poppins"
                            font.pixelSize: 12
                            color: TurnInks.traceInk(0.85)
                        }
                    }
                    Text {
                        visible: row.suffix.length > 0
                        text: row.suffix
                        font.family: "Poppins"
                        font.pixelSize: 12
                        color: TurnInks.traceInk(0.45, 0.55)
                    }
                    MaterialIcon {
                        name: step.open ? "expand_less_rounded" : "expand_more_rounded"
                        size: 14
                        color: TurnInks.traceInk(0.5)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                ZqPressArea { anchors.fill: parent; name: row.line; checkable: true; checked: step.open; onClicked: activityLog.toggleRow(row.key) }
            }
            Loader {
                objectName: "step_detail_" + row.key
                active: step.open
                visible: active
                width: step.width
                sourceComponent: StepDetailPanel { detail: row.detail }
            }
        }
    }
}
