import QtQuick
import Quarnhold

// The step indicator of the first-time flow: one bar per step, the done ones lit.
Row {
    id: progress
    objectName: "onboardingProgress"
    required property int step
    property int steps: 6
    spacing: 6
    Repeater {
        model: progress.steps
        Rectangle {
            required property int index
            width: 36
            height: 5
            radius: 3
            color: index < progress.step ? AppThemeService.accentColor : AppThemeService.dividerColor
        }
    }
}
