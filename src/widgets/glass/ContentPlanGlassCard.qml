import QtQuick
import Quarnhold

// The content-plan sheet's section card: as wide as its parent, 14 of padding, a flat card
// colour, corners of 14 and a 1 px divider-colour border. No blur, no shadow.
Rectangle {
    id: root
    objectName: "contentPlanGlassCard"
    default property alias content: body.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: body.childrenRect.width + 2 * GlassCardStyle.sectionPadding
    implicitHeight: body.childrenRect.height + 2 * GlassCardStyle.sectionPadding
    height: implicitHeight
    radius: GlassCardStyle.sectionRadius
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.dividerColor

    Item {
        id: body
        objectName: "contentPlanGlassCardBody"
        x: GlassCardStyle.sectionPadding
        y: GlassCardStyle.sectionPadding
        width: root.width - 2 * GlassCardStyle.sectionPadding
        height: childrenRect.height
    }
}
