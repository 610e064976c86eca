import QtQuick
import QtQuick.Controls.Basic as C
import Quarnhold

// "Your Inner Space": one entry's energy in the terms of the consciousness model, over a 40 %
// black barrier that closes it when tapped.
Item {
    id: dialog
    objectName: "innerUniverseDialog"

    // The entry's chakras, as maps with "name" and "score".
    required property var chakras
    signal closed()

    readonly property bool light: AppThemeService.isLightMode
    readonly property color border: AppThemeService.cardBorderColor
    readonly property color primary: AppThemeService.textPrimary
    readonly property color secondary: AppThemeService.textSecondary
    readonly property string mono: "Courier, DejaVu Sans Mono, monospace"

    InnerUniverseDialogState { id: inner }
    // A plain array: a list read out of C++ reaches C++ empty when passed on as it is.
    Component.onCompleted: inner.open(Array.from(dialog.chakras ?? []))

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        // The scrim closes the dialog; its close button is the control.
        MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: dialog.closed() }
    }

    component Caption: Text {
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 1.2
        color: dialog.secondary
    }
    component Panel: Rectangle {
        default property alias content: inside.data
        width: parent ? parent.width : 0
        height: inside.implicitHeight + 24
        radius: 10
        color: Qt.rgba(dialog.border.r, dialog.border.g, dialog.border.b, 0.25)
        Column { id: inside; x: 12; y: 12; width: parent.width - 24; spacing: 8 }
    }
    component Track: Rectangle {
        radius: height / 2
        color: Qt.rgba(dialog.border.r, dialog.border.g, dialog.border.b, 0.3)
    }

    Rectangle {
        id: panel
        objectName: "innerUniversePanel"
        x: 16
        y: Math.max(24, (dialog.height - height) / 2)
        width: dialog.width - 32
        height: Math.min(dialog.height * 0.88, dialog.height - 48, header.height + 1 + body.contentHeight + 16)
        radius: 20
        color: AppThemeService.sheetBackground
        border.width: 1.5
        border.color: dialog.border
        clip: true
        MouseArea { anchors.fill: parent }  // taps on the panel stay on it

        Item {
            id: header
            width: parent.width
            height: 72
            Column {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text { text: "Your Inner Space"; font.pixelSize: 18; font.weight: Font.Bold; color: dialog.primary }
                Text { objectName: "innerUniverseSubtitle"; text: inner.subtitle; font.pixelSize: 12; color: dialog.secondary }
            }
            Rectangle {
                objectName: "innerUniverseClose"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 32; height: 32; radius: 16
                color: dialog.border
                MaterialIcon { anchors.centerIn: parent; name: "close"; size: 18; color: dialog.primary }
                ZqPressArea { name: "Close"; anchors.fill: parent; onClicked: dialog.closed() }
            }
        }
        Rectangle { id: divider; y: header.height; width: parent.width; height: 1; color: dialog.border }

        C.BusyIndicator {
            objectName: "innerUniverseLoading"
            visible: inner.loading
            anchors.horizontalCenter: parent.horizontalCenter
            y: header.height + 40
        }

        Flickable {
            id: body
            visible: !inner.loading
            y: header.height + 1
            width: parent.width
            height: parent.height - y
            contentHeight: column.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: column
                x: 16
                y: 16
                width: body.width - 32
                spacing: 14

                Panel {
                    Text {
                        objectName: "innerUniverseIntro"
                        width: parent.width
                        text: inner.intro
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        lineHeight: 1.4
                        color: dialog.primary
                    }
                }

                Column {
                    width: parent.width
                    spacing: 8
                    Caption { text: "STATE VECTOR  ·  this entry" }
                    Panel {
                        objectName: "innerUniverseStateVector"
                        Repeater {
                            model: inner.stateRows
                            Item {
                                required property var modelData
                                width: parent.width
                                height: 22
                                Rectangle { width: 8; height: 8; radius: 4; color: modelData.dot; anchors.verticalCenter: parent.verticalCenter }
                                Text {
                                    x: 16
                                    width: 92
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.name
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    color: modelData.strong ? dialog.primary : dialog.secondary
                                }
                                Track {
                                    id: bipolar
                                    x: 112
                                    width: parent.width - 112 - 52
                                    height: 6
                                    anchors.verticalCenter: parent.verticalCenter
                                    Rectangle {
                                        height: parent.height
                                        radius: height / 2
                                        width: modelData.fill * bipolar.width / 2
                                        x: modelData.positive ? bipolar.width / 2 : bipolar.width / 2 - width
                                        color: modelData.positive ? "#FF7043" : "#64B5F6"
                                    }
                                    Rectangle {
                                        x: bipolar.width / 2 - 0.5
                                        y: -1
                                        width: 1
                                        height: parent.height + 2
                                        color: Qt.rgba(dialog.secondary.r, dialog.secondary.g, dialog.secondary.b, 0.4)
                                    }
                                }
                                Text {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.score
                                    font.pixelSize: 13
                                    color: modelData.strong ? dialog.primary : dialog.secondary
                                }
                            }
                        }
                    }
                }

                Repeater {
                    model: inner.metrics
                    Panel {
                        objectName: "innerUniverseMetric"
                        required property var modelData
                        Item {
                            width: parent.width
                            height: symbol.height
                            Text { id: symbol; text: modelData.symbol; font.pixelSize: 22; font.weight: Font.Bold; color: dialog.primary }
                            Text {
                                x: symbol.width + 8
                                width: parent.width - x - value.width - 8
                                anchors.baseline: symbol.baseline
                                text: modelData.label
                                elide: Text.ElideRight
                                font.pixelSize: 10
                                font.letterSpacing: 1.2
                                color: dialog.secondary
                            }
                            Text {
                                id: value
                                anchors.right: parent.right
                                anchors.baseline: symbol.baseline
                                text: modelData.value
                                font.pixelSize: 16
                                font.weight: Font.Bold
                                color: dialog.primary
                            }
                        }
                        Track {
                            id: unipolar
                            width: parent.width
                            height: 6
                            Rectangle {
                                height: parent.height
                                radius: height / 2
                                width: modelData.bar * unipolar.width
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: modelData.invert ? "#AB47BC" : "#42A5F5" }
                                    GradientStop { position: 1; color: modelData.invert ? "#42A5F5" : "#AB47BC" }
                                }
                            }
                            Rectangle {
                                visible: modelData.baseline !== undefined
                                x: (modelData.baseline ?? 0) * unipolar.width - 1
                                y: -2
                                width: 2
                                height: parent.height + 4
                                color: Qt.rgba(1, 0.757, 0.027, 0.9)
                            }
                        }
                        Text { width: parent.width; text: modelData.text; wrapMode: Text.Wrap; font.pixelSize: 13; lineHeight: 1.35; color: dialog.primary }
                        Text {
                            width: parent.width
                            text: modelData.formula
                            wrapMode: Text.Wrap
                            font.family: dialog.mono
                            font.pixelSize: 11
                            color: Qt.rgba(dialog.secondary.r, dialog.secondary.g, dialog.secondary.b, 0.7)
                        }
                    }
                }

                Column {
                    objectName: "innerUniverseRigidity"
                    visible: inner.showRigidity
                    width: parent.width
                    spacing: 8
                    Caption { text: inner.rigidityTitle }
                    Panel {
                        Repeater {
                            model: inner.rigidityRows
                            Item {
                                required property var modelData
                                width: parent.width
                                height: 20
                                Text {
                                    width: 80
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.name
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    color: dialog.primary
                                }
                                Track {
                                    x: 88
                                    width: parent.width - 88 - 44
                                    height: 6
                                    anchors.verticalCenter: parent.verticalCenter
                                    Rectangle { height: parent.height; radius: height / 2; width: modelData.value * parent.width; color: modelData.color }
                                }
                                Text {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.text
                                    font.pixelSize: 12
                                    color: dialog.secondary
                                }
                            }
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: "High rᵢ = the same response on loop. The number drops when you bring a new approach to the same trigger."
                            font.pixelSize: 12
                            color: dialog.primary
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: "rᵢ = 1 − min(1, Var(eᵢ) / σ²ₘₐₓ)"
                            font.family: dialog.mono
                            font.pixelSize: 11
                            color: Qt.rgba(dialog.secondary.r, dialog.secondary.g, dialog.secondary.b, 0.7)
                        }
                    }
                }

                Item {
                    objectName: "innerUniverseResearch"
                    width: parent.width
                    height: 36
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        MaterialIcon { name: "menu_book"; size: 16; color: AppThemeService.accentColor; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "Read the full framework  →"; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.accentColor }
                    }
                    ZqPressArea {
                        name: "Read the full framework"
                        role: Accessible.Link
                        anchors.fill: parent
                        onClicked: Qt.openUrlExternally(inner.researchUrl)
                    }
                }
            }
        }
    }
}
