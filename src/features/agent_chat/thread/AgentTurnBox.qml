import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// One agent turn, stored or live: the agent's face over the turn's keyed rows (activity log
// or waiting line, answer text, failure card, drafts, gate cards, media, avatars, follow-up
// questions). Rows keep their delegates while the turn streams, so an opened log, a typed
// gate answer or a card's take stays as it was.
Column {
    id: box

    required property TurnBoxModel turn
    property bool busy: false
    property QtObject takeSource: null
    // The answer text row's key.
    property string textKey: "turn_text"
    // The answer's blocks may come over the next frames (the thread, while the person scrolls).
    property bool deferText: false
    signal copied()
    signal retryRequested()
    signal followUpChosen(string question)
    // The retry of a failed picture, song or video.
    signal mediaRetryRequested(string executionId, string toolName)
    // The Stop of a browser run in the turn's steps.
    signal browseStopRequested()

    spacing: 0

    Connections {
        target: box.turn
        function onMediaRetryRequested(executionId, toolName) { box.mediaRetryRequested(executionId, toolName) }
    }

    // A new turn enters once, rising while it fades in; a stored one is simply there.
    property bool enters: false
    opacity: enters ? 0 : 1
    transform: Translate { id: rise; y: box.enters ? 15 : 0 }
    Component.onCompleted: if (enters) entrance.start()
    ParallelAnimation {
        id: entrance
        NumberAnimation { target: box; property: "opacity"; to: 1; duration: 400; easing.type: Easing.OutCubic }
        NumberAnimation { target: rise; property: "y"; to: 0; duration: 400; easing.type: Easing.OutCubic }
    }

    // Who speaks: the thread's agent's picture and its editor surface, when the chat knows them.
    property string faceUrl: ""
    property string surface: ""
    // The turn's approvals, drawn where its rows hold their place (after the steps, before
    // the words); the thread hands them in.
    property Component asks: null
    AgentBadgedFace {
        objectName: "turn_face"
        size: 24
        visible: rowsView.count > 0
        hasProfile: box.faceUrl !== ""
        imageUrl: box.faceUrl
        surface: box.surface
    }
    Item { width: 1; height: rowsView.count > 0 ? 6 : 0 }

    Repeater {
        id: rowsView
        model: box.turn ? box.turn.rows : null
        delegate: Loader {
            id: slot
            required property string rowKey
            required property string kind
            required property var info
            required property QtObject request

            objectName: "turn_row_" + rowKey
            width: box.width
            sourceComponent: {
                switch (kind) {
                case "activityLog": return activityLog
                case "asks": return box.asks
                case "shimmer": return shimmer
                case "gap": return gap
                case "text": return answerText
                case "failure": return failure
                case "draft": return draft
                case "script": return script
                case "gate": return gate
                case "signIn": return signIn
                case "media": return media
                case "imagePlaceholder": return imageWaiting
                case "musicPlaceholder": return musicWaiting
                case "videoPlaceholder": return videoWaiting
                case "mediaError": return mediaError
                case "avatars": return avatars
                case "followUps": return followUps
                }
                return null
            }
        }
    }

    // Made once a turn, not once a row: each row only picks one.
    Component {
        id: activityLog
        AgentActivityLog {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            objectName: "turn_activity_log"
            width: slot.width
            log: slot.info.log
            onStopBrowsing: box.browseStopRequested()
        }
    }
    Component {
        id: shimmer
        Item {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            objectName: "activity_shimmer"
            width: slot.width
            implicitHeight: phrase.implicitHeight + 10
            WaitingPhraseText { id: phrase; y: 5 }
        }
    }
    Component {
        id: gap
        Item {
            readonly property Item slot: parent
            width: 1
            implicitHeight: slot.info.height
        }
    }
    Component {
        id: answerText
        AgentAnswerTextRow {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            objectName: box.textKey
            width: slot.width
            text: slot.info.text
            sentAtMs: slot.info.sentAtMs
            showFooter: slot.info.showFooter
            deferMarkdown: box.deferText
            onCopied: box.copied()
        }
    }
    Component {
        id: failure
        Item {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            width: slot.width
            implicitHeight: card.implicitHeight + (slot.info.gapAbove ? 12 : 0)
            TurnFailureCard {
                id: card
                objectName: "turn_failure"
                y: slot.info.gapAbove ? 12 : 0
                width: parent.width
                message: slot.info.message
                detail: slot.info.detail ?? ""
                offersRetry: slot.info.offersRetry !== false
                busy: box.busy
                onRetry: box.retryRequested()
            }
        }
    }
    Component {
        id: draft
        Item {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            width: slot.width
            implicitHeight: 12 + (slot.info.stub ? stubLine.implicitHeight : liveCard.implicitHeight)
            PostDraftStub {
                id: stubLine
                y: 12
                width: parent.width
                visible: slot.info.stub
                platforms: slot.info.platforms
            }
            Loader {
                id: liveCard
                y: 12
                width: parent.width
                active: !slot.info.stub
                sourceComponent: PostDraftCard {
                    width: liveCard.width
                    draftId: slot.info.draftId
                    platforms: slot.info.platforms
                    caption: slot.info.caption
                }
            }
        }
    }
    Component {
        id: script
        Item {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            width: slot.width
            implicitHeight: 12 + (slot.info.stub ? scriptStub.implicitHeight : liveScript.implicitHeight)
            ScriptCardStub {
                id: scriptStub
                y: 12
                width: parent.width
                visible: slot.info.stub
                title: slot.info.title
            }
            Loader {
                id: liveScript
                y: 12
                width: parent.width
                active: !slot.info.stub
                sourceComponent: ScriptCard {
                    width: liveScript.width
                    scriptId: slot.info.scriptId
                    script: slot.info.script
                    title: slot.info.title
                }
            }
        }
    }
    Component {
        id: gate
        Item {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            width: slot.width
            implicitHeight: gateCard.implicitHeight + (slot.info.gapAbove ? 12 : 0) + 32
            Rectangle {
                y: slot.info.gapAbove ? 12 : 0
                width: parent.width
                height: gateCard.implicitHeight + 24
                radius: 14
                color: AppThemeService.cardColor
                border.width: 1
                border.color: AppThemeService.cardBorderColor
                RequestCard {
                    id: gateCard
                    x: 14
                    y: 12
                    width: parent.width - 28
                    controller: slot.request
                    keyPrefix: slot.rowKey
                }
            }
        }
    }
    Component {
        id: signIn
        Item {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            objectName: "sign_in_again"
            width: slot.width
            implicitHeight: signInCard.implicitHeight + (slot.info.gapAbove ? 12 : 0) + 32
            Rectangle {
                y: slot.info.gapAbove ? 12 : 0
                width: parent.width
                height: signInCard.implicitHeight + 24
                radius: 14
                color: AppThemeService.cardColor
                border.width: 1
                border.color: AppThemeService.cardBorderColor
                RequestCard {
                    id: signInCard
                    x: 14
                    y: 12
                    width: parent.width - 28
                    controller: slot.request
                    keyPrefix: "sign_in_again"
                }
            }
        }
    }
    Component {
        id: media
        TurnMediaRow {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            width: slot.width
            gapAbove: slot.info.gapAbove ? 12 : 0
            card: slot.info.card
            attachment: slot.info.attachment
            source: slot.info.source ? slot.info.source : ""
            expiredHeading: slot.info.expiredHeading ? slot.info.expiredHeading : ""
            info: slot.info
            regenerating: slot.info.regenerating
            takeSource: box.takeSource
            onDownload: box.turn.downloadMedia(slot.info.attachment)
        }
    }
    Component {
        id: imageWaiting
        Item {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            width: slot.width
            implicitHeight: waitingImage.implicitHeight + 12
            AgentImageCard {
                id: waitingImage
                objectName: "image_placeholder"
                y: 12
                width: Math.min(360, parent.width)
                generating: true
                aspectRatio: slot.info.aspectRatio
            }
        }
    }
    Component {
        id: musicWaiting
        Item {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            width: slot.width
            implicitHeight: waitingSong.implicitHeight + 12
            AgentMusicCard {
                id: waitingSong
                objectName: "music_placeholder"
                y: 12
                width: Math.min(340, parent.width)
                generating: true
            }
        }
    }
    Component {
        id: videoWaiting
        AgentMediaPlaceholder {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            objectName: "video_placeholder"
            width: Math.min(320, slot.width)
            busy: true
            label: slot.info.label
            aspect: slot.info.aspect
        }
    }
    Component {
        id: mediaError
        Item {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            width: slot.width
            implicitHeight: errorBox.height + 8
            Rectangle {
                id: errorBox
                objectName: "media_error"
                y: 8
                width: parent.width
                height: errorColumn.implicitHeight + 24
                radius: 12
                color: Qt.rgba(0.9, 0.22, 0.21, 0.10)
                border.color: Qt.rgba(0.9, 0.22, 0.21, 0.30)
                Column {
                    id: errorColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 6
                    Row {
                        spacing: 6
                        MaterialIcon { name: "error_outline_rounded"; size: 16; color: "#E53935" }
                        Text {
                            objectName: "media_error_title"
                            text: slot.info.title
                            color: "#E53935"
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                    }
                    Text {
                        objectName: "media_error_text"
                        visible: slot.info.error !== ""
                        width: parent.width
                        text: slot.info.error
                        wrapMode: Text.Wrap
                        color: "#EF9A9A"
                        font.pixelSize: 12
                    }
                    AppPushButton {
                        objectName: "media_error_retry"
                        text: "\u21BB Retry"
                        flat: true
                        destructive: true
                        onClicked: box.turn.retryMedia(slot.info.executionId, slot.info.toolName)
                    }
                }
            }
        }
    }
    Component {
        id: avatars
        TurnAvatarResults {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            width: slot.width
            gapAbove: slot.info.gapAbove ? 12 : 0
            header: slot.info.header
            avatars: slot.info.avatars
            onAvatarChosen: (avatar) => box.turn.openAvatar(avatar)
        }
    }
    Component {
        id: followUps
        Item {
            // The row it fills: the Loader it is made in.
            readonly property Item slot: parent
            width: slot.width
            implicitHeight: chips.implicitHeight + 14
            FollowUpChips {
                id: chips
                y: 14
                width: parent.width
                questions: slot.info.questions
                onQuestionChosen: (question) => box.followUpChosen(question)
            }
        }
    }
}
