import QtQuick
import Quarnhold

// The seek bar, media grid, cosmic field, glass cards, shimmer, glyphs, logos and the video
// player's three views, over the themed background.
Item {
    id: gallery
    width: 1100
    height: 860

    ThemedBackground { id: background }

    Column {
        x: 32
        y: 24
        width: 500
        spacing: 14

        Text { text: "Seek bars"; color: ZqDtColors.textPrimary; font.pixelSize: 15; font.weight: Font.DemiBold }
        Row {
            spacing: 8
            Text { width: 38; horizontalAlignment: Text.AlignRight; text: "1:05"; color: ZqDtColors.textSecondary; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
            ZqSeekBar { width: 360; value: 0.35; barHeight: 4; activeBarHeight: 6 }
            Text { width: 38; text: "1:02:05"; color: ZqDtColors.textSecondary; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
        }
        ZqSeekBarItem {
            width: 444; height: 18
            progress: 0.7; thickness: 8; knobShown: true
            trackColor: ZqDtColors.borderStrong; fillColor: ZqDtColors.accent; knobColor: ZqDtColors.textPrimary
        }
        ZqSeekBar { width: 444; value: 0.0; barHeight: 3; activeBarHeight: 5 }
        ZqSeekBar { width: 444; value: 1.3; interactive: false; barHeight: 5; activeBarHeight: 8 }

        Text { text: "Glass"; color: ZqDtColors.textPrimary; font.pixelSize: 15; font.weight: Font.DemiBold }
        Row {
            spacing: 14
            GlassCard {
                width: 230; height: 110; radius: 20; padding: 16; backdrop: background
                Column {
                    spacing: 6
                    Text { text: "Trending"; color: AppThemeService.textPrimary; font.pixelSize: 16; font.weight: Font.Bold }
                    Text { text: "Frosted over the field"; color: AppThemeService.textSecondary; font.pixelSize: 13 }
                }
            }
            GlassCard {
                width: 230; height: 110; padding: 16; backdrop: background
                borderRadius: ({ topLeft: 0, topRight: 0, bottomRight: 24, bottomLeft: 24 })
                Text { text: "Square top, round bottom"; color: AppThemeService.textPrimary; font.pixelSize: 13 }
            }
        }
        Row {
            spacing: 14
            Item {
                width: 230; height: 60
                ContentPlanGlassCard {
                    Text { text: "Content plan section"; color: AppThemeService.textPrimary; font.pixelSize: 13 }
                }
            }
            Item {
                width: 230; height: 60
                PostDetailGlassCard {
                    backdrop: background
                    borderColor: "#ff6b6b"
                    color: Qt.rgba(1, 0.42, 0.42, 0.12)
                    Text { text: "Post error section"; color: AppThemeService.textPrimary; font.pixelSize: 13 }
                }
            }
        }

        Text { text: "Shimmer and glyphs"; color: ZqDtColors.textPrimary; font.pixelSize: 15; font.weight: Font.DemiBold }
        GatedShimmer {
            width: 300; height: 14
            baseColor: AppThemeService.textShimmer[0]
            highlightColor: AppThemeService.textShimmer[1]
            Rectangle { width: 300; height: 14; radius: 4; color: "white" }
        }
        Row {
            spacing: 14
            Repeater {
                model: ["board", "video", "studio", "music", "image", "chat"]
                EditorGlyph { required property string modelData; surface: modelData; size: 24; color: AppThemeService.accentColor }
            }
            ZqNavGlyph { glyph: "lotus"; size: 24; color: AppThemeService.textPrimary; strokeWidth: 2 }
            ZqNavGlyph { glyph: "lotus"; size: 17; color: AppThemeService.textSecondary; strokeWidth: 2 }
            ZqIcon { outline: '<path d="M12 5v14"/><path d="M5 12h14"/>'; size: 15 }
            ZqIcon { outline: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 3"/>'; size: 28 }
        }
        Row {
            spacing: 12
            Repeater {
                model: ["youtube", "instagram", "facebook", "whatsapp", "linkedin", "reddit", "x", "tiktok", "threads", "quarnhold", "mastodon"]
                PlatformLogo { required property string modelData; platform: modelData }
            }
            PlatformLogo { platform: "instagram"; dimmed: true }
        }
    }

    Column {
        x: 580
        y: 24
        width: 488
        spacing: 14

        Text { text: "Media grid"; color: ZqDtColors.textPrimary; font.pixelSize: 15; font.weight: Font.DemiBold }
        ZqMediaGridLayout {
            id: grid
            width: 488
            aspectRatio: 0.78; maxTileWidth: 110; crossAxisSpacing: 12; mainAxisSpacing: 12
        }
        Flow {
            width: 488
            spacing: 12
            Repeater {
                model: 8
                delegate: Rectangle {
                    required property int index
                    width: grid.tileWidth; height: grid.tileHeight; radius: 10
                    color: Qt.rgba(0.29, 0.61, 0.85, 0.25 + index * 0.1)
                    Text { anchors.centerIn: parent; text: index + 1; color: ZqDtColors.textPrimary; font.pixelSize: 18 }
                }
            }
        }

        Text { text: "Video player"; color: ZqDtColors.textPrimary; font.pixelSize: 15; font.weight: Font.DemiBold }
        Flow {
            width: 488
            spacing: 10
            VideoPlayerWidget { width: 239; height: 170; source: "https://cdn.example.com/loading.mp4" }
            VideoPlayerWidget { width: 239; height: 170; source: "/missing/clip.mp4" }
            VideoPlayerWidget { width: 239; height: 170; source: "/ready/clip.mp4"; autoPlay: false }
        }
    }
}
