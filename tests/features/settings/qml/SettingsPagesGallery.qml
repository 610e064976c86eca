import QtQuick
import Quarnhold

// One page pushed from the settings, alone at the size of the workspace.
Rectangle {
    property string page: ""
    width: 1100
    height: 1200
    color: ZqDtColors.contentBg
    Loader {
        anchors.fill: parent
        sourceComponent: page === "standing" ? standing : page === "earnings" ? earnings : page === "calls" ? calls : page === "reviews" ? reviews : health
    }
    Component { id: standing; YourStandingScreen {} }
    Component { id: earnings; ReferralScreen {} }
    Component { id: calls; PhoneCallsScreen {} }
    Component { id: health; HealthDashboardView {} }
    Component { id: reviews; VideoReviewsScreen {} }
}
