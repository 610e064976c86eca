import QtQuick
import QtQuick.Controls
import Quarnhold

ApplicationWindow {
    id: root
    objectName: "rootWindow"
    // Size, limits and visibility are the window service's from start-up on.
    width: 1440
    height: 920
    visible: true
    title: "Quarnhold"
    color: "#010413"
    // Controls take the window's face; the application's font carries the theme's.
    font.family: Qt.application.font.family
    // Popups over the window that draw the app's messages themselves (PopupMessages).
    property int messagesInPopups: 0
    // Everything drawn inside one scissor: a clipped list's drawing and the drawing around it
    // then share their pipelines, each a linked program of about 0.3 MiB on a software
    // rasteriser, where the pair of each (with a scissor and without) was made before.
    contentItem.clip: true

    // Toasts, finished replies and asks are spoken from here, whatever mode the window is in.
    ZqLiveRegion { announcer: Navigation.announcer }

    // The window's modes: the application parks while the window is a strip or a bubble.
    DesktopRoot {
        anchors.fill: parent

        // The desktop frame around every page; its chrome shows while the workspace is the root page.
        DesktopShell {
            id: shell
            anchors.fill: parent
            framed: Navigation.depth > 0 && Navigation.current !== undefined
                    && Navigation.pages.get(0).name === "/workspace"
            backdrop: framed || (Navigation.depth > 0 && Navigation.pages.get(0).name !== "/splash")

            StackView {
                id: stack
                objectName: "rootStack"
                anchors.fill: parent
                focus: true

                // New pages fade in; pages that leave go at once, so nothing of them outlives
                // the registry entries removed with them.
                pushEnter: Transition {
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 190; easing.type: Easing.OutCubic }
                }
                pushExit: null
                popEnter: null
                popExit: null
                replaceEnter: Transition {
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 190; easing.type: Easing.OutCubic }
                }
                replaceExit: null

                // Brings the StackView in line with the navigator's pages: keeps the common
                // bottom, drops what is above it and adds the rest.
                function follow(pages) {
                    let keep = 0
                    while (keep < depth && keep < pages.count
                           && get(keep, StackView.DontLoad).pageId === pages.get(keep).pageId)
                        ++keep
                    // The screen the splash chooses replaces it at once, and so does a start's
                    // first screen past the splash (a returning person's workspace): the person
                    // waits for that page, and the stack takes no press while a page fades in.
                    const atOnce = (keep === 0 && depth > 0 && get(0, StackView.DontLoad).routeName === "/splash")
                                   || (depth === 0 && pages.count === 1 && pages.get(0).name !== "/splash")
                    if (keep === 0 && depth > 0)
                        clear(StackView.Immediate)
                    else if (keep < depth)
                        pop(get(keep - 1, StackView.DontLoad), StackView.Immediate)
                    for (let i = keep; i < pages.count; ++i) {
                        const page = pages.get(i)
                        push(pageHost, {
                            pageId: page.pageId,
                            routeName: page.name,
                            pageSource: page.source,
                            pageProperties: page.properties
                        }, i === pages.count - 1 && !atOnce ? StackView.PushTransition : StackView.Immediate)
                    }
                }

                Component.onCompleted: follow(Navigation.pages)

                Connections {
                    target: Navigation
                    function onStackChanged() { stack.follow(Navigation.pages) }
                }
            }

        }

        Component {
            id: pageHost
            PageHost {}
        }

        // Above every page: dialogs and sheets, then the snackbar and the page messenger.
        Item {
            id: overlay
            objectName: "overlayLayer"
            anchors.fill: parent
            z: 1000

            Repeater {
                id: modalRepeater
                objectName: "modalRepeater"
                model: Navigation.modals
                delegate: ModalFrame { beneath: shell }
                property Item topFrame: null
                function follow() { topFrame = count > 0 ? itemAt(count - 1) : null }
                onItemAdded: follow()
                onItemRemoved: Qt.callLater(follow)
            }
            readonly property rect modalBox: modalRepeater.topFrame && modalRepeater.topFrame.body
                ? Qt.rect(modalRepeater.topFrame.body.x, modalRepeater.topFrame.body.y,
                          modalRepeater.topFrame.body.width, modalRepeater.topFrame.body.height)
                : Qt.rect(0, 0, 0, 0)
            // Where the keyboard is, while no dialog is open: a message that would lie on the
            // control a person just pressed from the keyboard moves off it. Read again as a
            // message shows (the page may have scrolled since the keyboard got there).
            readonly property rect keyboardBox: {
                const showing = messengerBar.visible || snackbarBar.visible
                const at = root.activeFocusItem
                if (!at || at === root.contentItem || !at.visible || at.width >= overlay.width / 2 && at.height >= overlay.height / 2)
                    return Qt.rect(0, 0, 0, 0)
                const p = at.mapToItem(overlay, 0, 0)
                return Qt.rect(p.x, p.y, at.width, at.height)
            }
            readonly property rect avoidBox: modalBox.width > 0 ? modalBox : keyboardBox

            MessageBar {
                id: messengerBar
                objectName: "messengerBar"
                host: Navigation.messenger
                availableWidth: overlay.width - 2 * horizontalMargin
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: placedInset
                avoid: overlay.avoidBox
                standAside: root.messagesInPopups > 0
            }

            MessageBar {
                id: snackbarBar
                objectName: "snackbarBar"
                host: Navigation.snackbar
                availableWidth: overlay.width - 2 * horizontalMargin
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: placedInset
                avoid: overlay.avoidBox
                standAside: root.messagesInPopups > 0
            }
        }
    }
}
