import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The intro pager: six pages, the dots and the button that ends on the welcome screen.
Rectangle {
    id: view
    objectName: "onboardingView"
    required property OnboardingController controller
    color: "#05060d"
    // The arrows turn the pages, wherever the keyboard is on this screen.
    Keys.onLeftPressed: if (view.controller) view.controller.pageIndex = view.controller.pageIndex - 1
    Keys.onRightPressed: if (view.controller) view.controller.pageIndex = view.controller.pageIndex + 1

    ListView {
        id: pager
        objectName: "introPager"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 500
        boundsBehavior: Flickable.DragAndOvershootBounds
        model: view.controller ? view.controller.pages : []
        currentIndex: view.controller ? view.controller.pageIndex : 0
        onCurrentIndexChanged: if (view.controller) view.controller.pageIndex = currentIndex

        delegate: Item {
            id: page
            required property var modelData
            required property int index
            width: pager.width
            height: pager.height

            Rectangle { anchors.fill: parent; color: "black" }
            // The artwork: wide pictures for a landscape page, tall ones otherwise.
            Image {
                anchors.fill: parent
                source: "qrc:/assets/images/SplashBackground_v2.jpg"
                fillMode: Image.PreserveAspectCrop
                horizontalAlignment: page.wide ? Image.AlignLeft : Image.AlignHCenter
                verticalAlignment: page.wide ? Image.AlignVCenter : Image.AlignTop
            }
            // Each page's own sign in its own light, over the centred title: mid-height on a wide
            // page, high on a tall one.
            readonly property bool wide: width > 0 && height > 0 && width >= height
            readonly property real artSize: Math.min(width, height) * 0.8
            RadialGlow {
                id: glow
                objectName: "introGlow" + page.index
                width: page.artSize
                height: page.artSize
                x: (page.width - width) / 2
                y: page.wide ? page.height * 0.42 - height / 2 : page.height * 0.06
                color: page.modelData.glow
                innerOpacity: 0.55
                middle: 0.55
                middleOpacity: 0.16
            }
            MaterialIcon {
                objectName: "introGlyph" + page.index
                anchors.centerIn: glow
                name: page.modelData.glyph
                size: page.artSize * 0.3
                color: Qt.rgba(1, 1, 1, 0.92)
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.45; color: "transparent" }
                    GradientStop { position: 1.0; color: "black" }
                }
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 170
                width: Math.min(parent.width - 48, 640)
                spacing: 8
                // Read out for the page in view only: the pager keeps its neighbours made.
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    Accessible.ignored: !page.ListView.isCurrentItem
                    text: page.modelData.title
                    color: "white"
                    font.pixelSize: 34
                    font.bold: true
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !page.ListView.isCurrentItem
                    text: page.modelData.sentence
                    color: "white"
                    font.pixelSize: 18
                    wrapMode: Text.WordWrap
                    maximumLineCount: 3
                }
            }
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        spacing: 20

        Row {
            objectName: "pageDots"
            Accessible.ignored: true
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            Repeater {
                model: view.controller ? view.controller.pageCount : 0
                Rectangle {
                    required property int index
                    readonly property bool current: view.controller !== null && index === view.controller.pageIndex
                    width: current ? 24 : 8
                    height: 8
                    radius: 4
                    color: current ? AppColors.buttonColor : "#9aa0ad"
                    Behavior on width { NumberAnimation { duration: 200 } }
                }
            }
        }
        AppButton {
            objectName: "introButton"
            focus: true
            Layout.fillWidth: true
            Layout.maximumWidth: 520
            Layout.alignment: Qt.AlignHCenter
            label: view.controller ? view.controller.buttonLabel : ""
            // The keyboard stays on this button from page to page: the page in view is its
            // description, which a screen reader says again as each page comes.
            readonly property var shown: view.controller && view.controller.pages ? view.controller.pages[view.controller.pageIndex] : null
            Accessible.description: shown ? shown.title + ". " + shown.sentence : ""
            onTapped: if (view.controller) view.controller.next()
        }
    }
}
