import QtQuick
import Quarnhold

// The shell's own page for a destination whose screen this build does not have yet.
Item {
    id: page
    objectName: "shellEmptyPage"
    property int destination: -1

    ZqEmptyState {
        anchors.centerIn: parent
        icon: "construction_rounded"
        title: ZqDestinationTable.revision >= 0 ? ZqDestinationTable.pageTitleOf(page.destination) : ""
        subtitle: "This section is not part of this build yet."
    }
}
