// The capture's colour conversion.
#include <cstring>
#include "services/screen_share/engine/gst_engine_parts.h"

namespace qh::gst_rtc {

namespace {

#if QH_HAVE_YUV
// The X screen's BGRx frames to the encoder's I420 in one SIMD pass: GStreamer's generic
// converter spent a quarter of a share's time here. Its colours are BT.601 on the studio range.
struct FastYuv {
    GstVideoFilter parent;
};
struct FastYuvClass {
    GstVideoFilterClass parent;
};
G_DEFINE_TYPE(FastYuv, qh_fast_yuv, GST_TYPE_VIDEO_FILTER)

GstCaps *fastYuvCaps(GstCaps *from, const char *format) {
    GstCaps *out = gst_caps_copy(from);
    for (guint i = 0; i < gst_caps_get_size(out); ++i) {
        GstStructure *st = gst_caps_get_structure(out, i);
        gst_structure_set(st, "format", G_TYPE_STRING, format, nullptr);
        gst_structure_remove_fields(st, "colorimetry", "chroma-site", nullptr);
        if (!strcmp(format, "I420")) gst_structure_set(st, "colorimetry", G_TYPE_STRING, "bt601", nullptr);
    }
    return out;
}

GstCaps *fastYuvTransformCaps(GstBaseTransform *, GstPadDirection direction, GstCaps *caps, GstCaps *filter) {
    GstCaps *out = fastYuvCaps(caps, direction == GST_PAD_SINK ? "I420" : "BGRx");
    if (filter) {
        GstCaps *both = gst_caps_intersect_full(filter, out, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(out);
        out = both;
    }
    return out;
}

GstFlowReturn fastYuvTransform(GstVideoFilter *, GstVideoFrame *in, GstVideoFrame *out) {
    auto *y = static_cast<uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
    auto *u = static_cast<uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(out, 1));
    auto *v = static_cast<uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(out, 2));
    const int ys = GST_VIDEO_FRAME_PLANE_STRIDE(out, 0), us = GST_VIDEO_FRAME_PLANE_STRIDE(out, 1),
              vs = GST_VIDEO_FRAME_PLANE_STRIDE(out, 2);
    const auto *src = static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(in, 0));
    const int ss = GST_VIDEO_FRAME_PLANE_STRIDE(in, 0);
    const bool done = libyuv::ARGBToI420(src, ss, y, ys, u, us, v, vs, GST_VIDEO_FRAME_WIDTH(in), GST_VIDEO_FRAME_HEIGHT(in)) == 0;
    return done ? GST_FLOW_OK : GST_FLOW_ERROR;
}

void qh_fast_yuv_class_init(FastYuvClass *klass) {
    auto *element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "BGRx to I420", "Filter/Converter/Video", "SIMD colour conversion", "Quarnhold");
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                                                                     gst_caps_from_string("video/x-raw,format=BGRx")));
    gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                                                                     gst_caps_from_string("video/x-raw,format=I420")));
    GST_BASE_TRANSFORM_CLASS(klass)->transform_caps = fastYuvTransformCaps;
    GST_BASE_TRANSFORM_CLASS(klass)->passthrough_on_same_caps = FALSE;
    GST_VIDEO_FILTER_CLASS(klass)->transform_frame = fastYuvTransform;
}
void qh_fast_yuv_init(FastYuv *) {}
#endif

} // namespace

namespace engine_parts {

// The capture's converter to the encoder's planes: the fast one when it is built in.
GstElement *captureConverter() {
#if QH_HAVE_YUV
    return GST_ELEMENT(g_object_new(qh_fast_yuv_get_type(), nullptr));
#else
    GstElement *convert = make("videoconvert");
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(convert), "n-threads")) g_object_set(convert, "n-threads", 2u, nullptr);
    return convert;
#endif
}

} // namespace engine_parts

} // namespace qh::gst_rtc
