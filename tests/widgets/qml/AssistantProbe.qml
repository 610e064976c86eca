import QtQuick
import Quarnhold

// A 400 × 800 page hosting the floating assistant button.
Item {
    id: page
    width: 400
    height: 800

    property bool useOwnTap: false
    property int ownTaps: 0

    onUseOwnTapChanged: button.tapAction = useOwnTap ? function() { page.ownTaps += 1 } : null

    FloatingAIAssistantButton {
        id: button
    }
}
