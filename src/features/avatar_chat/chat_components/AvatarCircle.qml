import QtQuick
import Quarnhold

// An avatar's round picture; a person icon while there is none or it fails to load.
// Painted into a canvas because clips and shader masks stay square on the software renderer.
Item {
    id: circle
    property real size: 40
    property string source: ""
    property color color: AppThemeService.cardColor
    width: size
    height: size
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: circle.color
    }
    MaterialIcon {
        anchors.centerIn: parent
        visible: !canvas.visible
        name: "person"
        size: circle.size * 0.5
        color: AppThemeService.isLightMode ? "#78787F" : "#9B9B9B"
    }
    // Loads and measures the picture; the canvas draws it.
    Image {
        id: probe
        source: circle.source
        visible: false
        asynchronous: true
    }
    Canvas {
        id: canvas
        objectName: "avatarCirclePicture"
        anchors.fill: parent
        readonly property string drawn: probe.status === Image.Ready ? circle.source : ""
        property bool loaded: false
        visible: loaded
        function load() {
            // A picture already in the cache loads at once, without imageLoaded.
            if (drawn !== "" && !isImageLoaded(drawn))
                loadImage(drawn);
            loaded = drawn !== "" && isImageLoaded(drawn);
            requestPaint();
        }
        // A canvas takes images only once it is available.
        onAvailableChanged: load()
        onDrawnChanged: load()
        onImageLoaded: {
            loaded = drawn !== "" && isImageLoaded(drawn);
            requestPaint();
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            if (drawn === "" || !isImageLoaded(drawn))
                return;
            const w = probe.implicitWidth, h = probe.implicitHeight;
            const side = Math.min(w, h);
            ctx.drawImage(drawn, (w - side) / 2, (h - side) / 2, side, side, 0, 0, width, height);
            // Wipes the corners outside the disc, with a smooth edge; a painter composes
            // only where it paints, so the corners are the shape.
            ctx.globalCompositeOperation = "destination-out";
            ctx.fillRule = Qt.OddEvenFill;
            ctx.beginPath();
            ctx.rect(0, 0, width, height);
            ctx.arc(width / 2, height / 2, Math.min(width, height) / 2, 0, 2 * Math.PI);
            ctx.closePath();
            ctx.fillStyle = "black";
            ctx.fill();
        }
    }
}
