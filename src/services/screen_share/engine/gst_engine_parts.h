#pragma once
// The engine's GStreamer headers and what its sources share.
#include <QString>
#include "platform/json.h"
#include "services/screen_share/gst_rtc_engine.h"

// GLib names a struct member "signals", which Qt keeps as a macro.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#pragma pop_macro("signals")
#ifndef QH_HAVE_YUV
#define QH_HAVE_YUV 0
#endif
#if QH_HAVE_YUV
#include <libyuv/convert_from_argb.h>
#endif

namespace qh::gst_rtc::engine_parts {

GstElement *make(const char *factory, const char *name = nullptr);

// webrtcbin's reports under the W3C names.
Json statsJson(GstPromise *p);
// The one report of `type` whose kind is video, made when webrtcbin gave none.
Json &videoReport(Json &reports, const char *type, const char *id);
// webrtcbin's pair reports carry no "state": the pair in use is the one that succeeded.
void markPairs(Json &reports, bool connected);
RtcSession::State stateOf(GstElement *webrtc);

// The capture's converter to the encoder's planes: the fast one when it is built in.
GstElement *captureConverter();

} // namespace qh::gst_rtc::engine_parts
