#pragma once
#include "services/screen_share/gst_rtc.h"

namespace qh::gst_rtc {

// What the media engine module gives the app: the parts of gst_rtc.h that need GStreamer.
struct Engine {
    QStringList (*missingForHost)();
    QStringList (*missingForViewer)();
    RtcSessionFactory (*hostFactory)(QByteArray display);
    RtcViewerFactory (*viewerFactory)();
};

// The module's file, beside the library that holds the app, and its one entry point.
inline constexpr const char *EngineModule = "libQuarnholdScreenMedia.so";
inline constexpr const char *EngineEntry = "qh_gst_rtc_engine";

} // namespace qh::gst_rtc
