import QtQuick
import Quarnhold

// Opens one calendar sheet, read only, for the Activity page's Schedule panel, and closes its
// modal when the sheet closes. The sheet draws its own barrier.
Item {
    id: host
    objectName: "plannerSheetHost"
    property string kind: "post"
    property var detail: ({})
    property string planJson: ""
    implicitHeight: 0

    PostDetailSheet {
        id: postSheet
        onLinkOpened: (url) => Qt.openUrlExternally(url)
        onCopyRequested: (text) => { clip.text = text; clip.selectAll(); clip.copy() }
        onClosed: Navigation.modals.closeTop()
    }
    // QML has no clipboard of its own; a hidden editor copies.
    TextEdit { id: clip; visible: false }
    ContentPlanSheet {
        id: planSheet
        onClosed: Navigation.modals.closeTop()
    }
    Component.onCompleted: {
        if (kind === "plan") planSheet.showReadOnly(planJson)
        else postSheet.show(detail)
    }
}
