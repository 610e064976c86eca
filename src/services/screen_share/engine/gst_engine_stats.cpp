#include <QString>
#include "platform/json_fields.h"
#include "services/screen_share/engine/gst_engine_parts.h"

namespace qh::gst_rtc {

namespace {

QString camel(const char *dashed) {
    const QString in = QString::fromLatin1(dashed);
    QString out;
    bool up = false;
    for (const QChar c : in) {
        if (c == QLatin1Char('-') || c == QLatin1Char('_')) {
            up = true;
            continue;
        }
        out += up ? c.toUpper() : c;
        up = false;
    }
    return out;
}

const char *statsType(int type) {
    switch (GstWebRTCStatsType(type)) {
    case GST_WEBRTC_STATS_CODEC: return "codec";
    case GST_WEBRTC_STATS_INBOUND_RTP: return "inbound-rtp";
    case GST_WEBRTC_STATS_OUTBOUND_RTP: return "outbound-rtp";
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP: return "remote-inbound-rtp";
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP: return "remote-outbound-rtp";
    case GST_WEBRTC_STATS_CSRC: return "csrc";
    case GST_WEBRTC_STATS_PEER_CONNECTION: return "peer-connection";
    case GST_WEBRTC_STATS_DATA_CHANNEL: return "data-channel";
    case GST_WEBRTC_STATS_STREAM: return "stream";
    case GST_WEBRTC_STATS_TRANSPORT: return "transport";
    case GST_WEBRTC_STATS_CANDIDATE_PAIR: return "candidate-pair";
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE: return "local-candidate";
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE: return "remote-candidate";
    case GST_WEBRTC_STATS_CERTIFICATE: return "certificate";
    }
    return "unknown";
}

std::optional<Json> valueJson(const GValue *v) {
    if (G_VALUE_HOLDS_STRING(v)) {
        const char *s = g_value_get_string(v);
        return Json(s ? s : "");
    }
    if (G_VALUE_HOLDS_BOOLEAN(v)) return Json(bool(g_value_get_boolean(v)));
    if (G_VALUE_HOLDS_INT(v)) return Json(g_value_get_int(v));
    if (G_VALUE_HOLDS_UINT(v)) return Json(g_value_get_uint(v));
    if (G_VALUE_HOLDS_INT64(v)) return Json(g_value_get_int64(v));
    if (G_VALUE_HOLDS_UINT64(v)) return Json(g_value_get_uint64(v));
    if (G_VALUE_HOLDS_DOUBLE(v)) return Json(g_value_get_double(v));
    if (G_VALUE_HOLDS_FLOAT(v)) return Json(double(g_value_get_float(v)));
    if (G_VALUE_HOLDS_ENUM(v)) {
        GEnumClass *klass = G_ENUM_CLASS(g_type_class_ref(G_VALUE_TYPE(v)));
        const GEnumValue *e = g_enum_get_value(klass, g_value_get_enum(v));
        Json out = e ? Json(e->value_nick) : Json(g_value_get_enum(v));
        g_type_class_unref(klass);
        return out;
    }
    return std::nullopt;
}

Json reportJson(const GstStructure *s) {
    Json report = Json::object();
    const int n = gst_structure_n_fields(s);
    for (int i = 0; i < n; ++i) {
        const char *name = gst_structure_nth_field_name(s, i);
        const GValue *v = gst_structure_get_value(s, name);
        if (qstrcmp(name, "type") == 0 && G_VALUE_HOLDS_ENUM(v)) {
            report["type"] = statsType(g_value_get_enum(v));
            continue;
        }
        if (auto j = valueJson(v)) report[toStd(camel(name))] = std::move(*j);
    }
    return report;
}

} // namespace

namespace engine_parts {

Json statsJson(GstPromise *p) {
    Json reports = Json::array();
    if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) return reports;
    const GstStructure *reply = gst_promise_get_reply(p);
    if (!reply) return reports;
    const int n = gst_structure_n_fields(reply);
    for (int i = 0; i < n; ++i) {
        const GValue *v = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        if (G_VALUE_HOLDS(v, GST_TYPE_STRUCTURE)) reports.push_back(reportJson(gst_value_get_structure(v)));
    }
    return reports;
}

// The one report of `type` whose kind is video, made when webrtcbin gave none.
Json &videoReport(Json &reports, const char *type, const char *id) {
    for (Json &r : reports)
        if (json::string(r, "type") == QLatin1String(type)) {
            if (!r.contains("kind")) r["kind"] = "video";
            if (json::string(r, "kind") == QLatin1String("video")) return r;
        }
    reports.push_back(Json{{"type", type}, {"id", id}, {"kind", "video"}});
    return reports.back();
}

// webrtcbin's pair reports carry no "state": the pair in use is the one that succeeded.
void markPairs(Json &reports, bool connected) {
    if (!connected) return;
    for (Json &r : reports)
        if (json::string(r, "type") == QLatin1String("candidate-pair") && !r.contains("state")) {
            r["state"] = "succeeded";
            r["nominated"] = true;
        }
}

RtcSession::State stateOf(GstElement *webrtc) {
    GstWebRTCPeerConnectionState pc = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    GstWebRTCICEConnectionState ice = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &pc, "ice-connection-state", &ice, nullptr);
    using S = RtcSession::State;
    if (pc == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED || ice == GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED) return S::Closed;
    if (pc == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED || ice == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED) return S::Failed;
    if (pc == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED || ice == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED
        || ice == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED)
        return S::Connected;
    if (pc == GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED || ice == GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED)
        return S::Disconnected;
    if (pc == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING || ice == GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING) return S::Connecting;
    return S::New;
}

} // namespace engine_parts

} // namespace qh::gst_rtc
