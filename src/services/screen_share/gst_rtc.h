#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include "services/screen_share/rtc_session.h"

namespace qh::gst_rtc {

// The media engine on GStreamer's webrtcbin: the host captures the X display (ximagesrc),
// encodes H.264 (openh264enc) and sends it; the viewer decodes (avdec_h264) into a QVideoSink.

// The plug-ins a side needs that this computer lacks; empty when it can run.
QStringList missingForHost();
QStringList missingForViewer();

// Host sessions capturing `display` (an X display name; empty: DISPLAY). Null when this
// build has no engine or a plug-in is missing.
RtcSessionFactory hostFactory(QByteArray display = {});
RtcViewerFactory viewerFactory();

// Whether GStreamer has been started in this process (its first start scans every plug-in).
bool started();

// ICE server entries ({"urls", "username", "credential"}) as webrtcbin's stun/turn URIs.
struct IceUris {
    QString stun;
    QStringList turn;
};
IceUris iceUris(const Json &iceServers);

// The addresses the ICE agent gathers on, among this computer's: neither link-local
// (fe80::/10, 169.254/16) nor loopback. A link-local address works on its own link only, and
// every virtual link a container, a VM or a network namespace brings up has one: a pair chosen
// there ends when that link does, and the share with it. Empty when nothing else is there (the
// agent then gathers as it would).
QStringList candidateAddresses(const QList<QHostAddress> &addresses);

// The SDP with gathered candidates ("candidate:…" lines by m-line index) written into their
// sections, those already there left alone.
QString withCandidates(const QString &sdp, const QList<QPair<int, QString>> &candidates);

} // namespace qh::gst_rtc
