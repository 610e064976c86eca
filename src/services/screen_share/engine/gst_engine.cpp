// The screen-share media engine on GStreamer's webrtcbin. GStreamer calls back on its own
// threads: every callback only copies what it needs and posts it to the object's thread
// through a Bridge, so the Qt side is touched on the UI thread alone. Built as a module of its
// own, opened at the first share: a start loads none of GStreamer's libraries.
#include "services/screen_share/gst_rtc_engine.h"
#include <algorithm>
#include <QDateTime>
#include <QDebug>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "services/screen_share/engine/gst_engine_parts.h"
#include "services/screen_share/xtest_input_backend.h"

namespace qh::gst_rtc {

namespace engine_parts {

// The element comes back with a floating reference, which the bin it is added to takes over. A
// missing plugin throws here, so callers can chain properties and links without testing for null;
// the two factories at the end of the file turn the exception into a null session.
GstElement *make(const char *factory, const char *name) {
    GstElement *e = gst_element_factory_make(factory, name);
    if (!e) throw std::runtime_error(std::string("the GStreamer element ") + factory + " is missing");
    return e;
}

} // namespace engine_parts

namespace {

using engine_parts::captureConverter;
using engine_parts::make;
using engine_parts::markPairs;
using engine_parts::stateOf;
using engine_parts::statsJson;
using engine_parts::videoReport;

const char *const kTag = "[screenshare]";
// The host's capture element, known by name on the bus.
const char *const kCaptureName = "capture";

// The static is set by the first call, under the language's own guard against two threads doing so
// at once. A failed start is remembered too: later calls return false without another try or a
// second warning.
bool initialised() {
    static const bool ok = [] {
        GError *error = nullptr;
        const bool done = gst_init_check(nullptr, nullptr, &error);
        if (!done) {
            qWarning().noquote() << kTag << "GStreamer did not start:" << (error ? error->message : "unknown");
            if (error) g_error_free(error);
        }
        return done;
    }();
    return ok;
}

// With GStreamer itself not started the answer is the single entry "GStreamer", since no factory
// could be looked up. Otherwise the result holds the names without a factory, in the order asked,
// and is empty when nothing lacks.
QStringList missing(std::initializer_list<const char *> names) {
    if (!initialised()) return {QStringLiteral("GStreamer")};
    QStringList lacking;
    for (const char *name : names) {
        GstElementFactory *f = gst_element_factory_find(name);
        // A factory that is found comes with a reference, which is given back at once: the lookup
        // is a test of presence and creates no element.
        if (!f) lacking << QString::fromLatin1(name);
        else gst_object_unref(f);
    }
    return lacking;
}

// Posts work from GStreamer's threads to the owner's thread; after detach() nothing more
// arrives, so the owner can go away while the pipeline winds down.
struct Bridge {
    // Guards `target`. It is held across the whole of post(), so detach() cannot return while
    // another thread is still using the pointer.
    std::mutex lock;
    QObject *target = nullptr;
    // Called on the target's thread with the name of an element that failed.
    std::function<void(QString)> failed;
    void post(std::function<void()> fn) {
        std::lock_guard guard(lock);
        // Queued even when the caller is already on the target's thread, so `fn` does not run
        // inside post() with the lock held. Qt drops calls still queued for an object that has
        // been destroyed.
        if (target) QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
    }
    void detach() {
        // A call queued before this point is not taken back and still runs if the owner lives on.
        // That is why the sessions' handlers look at the pipeline or webrtcbin pointer again
        // before they act.
        std::lock_guard guard(lock);
        target = nullptr;
    }
};
using BridgePtr = std::shared_ptr<Bridge>;

// A GObject signal handler holding a callable; freed with the connection.
template <typename Fn>
gulong connectSignal(gpointer instance, const char *signal, GCallback trampoline, Fn fn) {
    // The trampoline casts the data pointer back to a type it names itself, so `Fn` must be
    // exactly that type. Callers therefore wrap their lambda in the std::function first; a bare
    // lambda would be stored under another type and the cast would read it wrongly.
    auto *heap = new Fn(std::move(fn));
    return g_signal_connect_data(instance, signal, trampoline, heap,
                                 [](gpointer data, GClosure *) { delete static_cast<Fn *>(data); }, GConnectFlags(0));
}

using PromiseFn = std::function<void(GstPromise *)>;
// The function runs on whichever thread settles the promise and is deleted with the promise. The
// caller owns the returned reference and drops it once the signal that takes the promise has been
// emitted.
GstPromise *promiseThen(PromiseFn fn) {
    return gst_promise_new_with_change_func(
        [](GstPromise *p, gpointer data) { (*static_cast<PromiseFn *>(data))(p); }, new PromiseFn(std::move(fn)),
        [](gpointer data) { delete static_cast<PromiseFn *>(data); });
}

// The reply's error text, or empty when the promise was answered without one.
QString promiseError(GstPromise *p) {
    // Called from the promise's own change function, where the outcome is already settled, so the
    // wait returns at once. An interrupted or expired promise counts as a failure.
    if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) return QStringLiteral("the media engine gave no answer");
    const GstStructure *reply = gst_promise_get_reply(p);
    // A reply may be null when a request succeeds with nothing to report, as with setting a
    // description, so no structure means no error.
    if (!reply || !gst_structure_has_field(reply, "error")) return {};
    GError *error = nullptr;
    // The structure hands out a copy of the error, which is freed below once its text has been
    // taken.
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("the media engine refused it");
    if (error) g_error_free(error);
    return text;
}

// A null description, or one without a body, gives an empty string. The description stays the
// caller's; just the text made here is freed.
QString descriptionText(GstWebRTCSessionDescription *d) {
    if (!d || !d->sdp) return {};
    gchar *text = gst_sdp_message_as_text(d->sdp);
    const QString out = QString::fromUtf8(text);
    g_free(text);
    return out;
}


// ---- one data channel

class GstChannel : public RtcDataChannel {
public:
    // Takes over one reference to the channel, which the destructor gives back. The handlers run
    // on GStreamer's threads and hold the bridge and a guarded pointer instead of `this`; the
    // pointer is tested inside the posted call, on the thread where the channel object is
    // destroyed.
    explicit GstChannel(GstWebRTCDataChannel *channel, QObject *parent) : _channel(channel), _bridge(std::make_shared<Bridge>()) {
        setParent(parent);
        _bridge->target = this;
        BridgePtr b = _bridge;
        QPointer<GstChannel> self(this);
        _handlers << connectSignal(_channel, "on-open", G_CALLBACK(+[](GstWebRTCDataChannel *, gpointer d) {
                                       (*static_cast<std::function<void()> *>(d))();
                                   }),
                                   std::function<void()>([b, self] { b->post([self] { if (self) emit self->opened(); }); }));
        _handlers << connectSignal(_channel, "on-close", G_CALLBACK(+[](GstWebRTCDataChannel *, gpointer d) {
                                       (*static_cast<std::function<void()> *>(d))();
                                   }),
                                   std::function<void()>([b, self] { b->post([self] { if (self) emit self->closed(); }); }));
        using TextFn = std::function<void(const char *)>;
        _handlers << connectSignal(_channel, "on-message-string", G_CALLBACK(+[](GstWebRTCDataChannel *, const gchar *text, gpointer d) {
                                       (*static_cast<TextFn *>(d))(text);
                                   }),
                                   TextFn([b, self](const char *text) {
                                       // The text belongs to the signal emission and may be gone
                                       // when the posted call runs, so it is copied into a QString
                                       // before posting. A null message arrives as an empty one.
                                       b->post([self, t = QString::fromUtf8(text ? text : "")] { if (self) emit self->message(t); });
                                   }));
    }
    ~GstChannel() override {
        // The order matters: detaching first stops new posts while the handlers are still
        // connected, disconnecting needs the channel alive, and the reference goes last.
        _bridge->detach();
        for (gulong h : _handlers) g_signal_handler_disconnect(_channel, h);
        gst_object_unref(_channel);
    }
    // The property is returned as a newly allocated string, hence the g_free. A null label becomes
    // an empty QString.
    QString label() const override {
        gchar *l = nullptr;
        g_object_get(_channel, "label", &l, nullptr);
        const QString out = QString::fromUtf8(l);
        g_free(l);
        return out;
    }
    // Asks the channel itself each time, so the answer does not wait for the queued opened() or
    // closed() signals to be delivered.
    bool isOpen() const override {
        GstWebRTCDataChannelState state{};
        g_object_get(_channel, "ready-state", &state, nullptr);
        return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
    }
    // Text sent before the channel opens or after it closes is dropped without a word, not queued.
    // A caller that needs it delivered has to wait for opened().
    void send(const QString &text) override {
        if (!isOpen()) return;
        const QByteArray bytes = text.toUtf8();
        g_signal_emit_by_name(_channel, "send-string", bytes.constData());
    }
    void close() override {
        // The channel goes on existing until its close has been carried out, so a second call
        // could come in between; the flag lets the close signal go out once.
        if (_closing) return;
        _closing = true;
        g_signal_emit_by_name(_channel, "close");
    }
    qint64 bufferedAmount() const override {
        // g_object_get writes through the pointer with the property's own width, which the
        // compiler cannot check, so the variable has to be a 64-bit unsigned integer.
        guint64 amount = 0;
        g_object_get(_channel, "buffered-amount", &amount, nullptr);
        return qint64(amount);
    }

private:
    GstWebRTCDataChannel *_channel;
    BridgePtr _bridge;
    QList<gulong> _handlers;
    bool _closing = false;
};

// ---- what host and viewer share: a pipeline holding a webrtcbin

class Peer {
public:
    // Builds the pipeline with the webrtcbin alone in it and leaves it stopped. The sessions add
    // their handlers and elements before they set it playing, so the ICE servers and addresses are
    // in place before gathering can begin.
    Peer(QObject *owner, const Json &iceServers) : bridge(std::make_shared<Bridge>()) {
        bridge->target = owner;
        pipeline = gst_pipeline_new(nullptr);
        webrtc = make("webrtcbin");
        // Media and data channels share one transport, so there is a single ICE connection to
        // establish and to watch.
        gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
        const IceUris uris = iceUris(iceServers);
        // webrtcbin has one STUN server, a plain property, but keeps a list of TURN servers, which
        // is why those are added one by one through a signal.
        if (!uris.stun.isEmpty()) g_object_set(webrtc, "stun-server", uris.stun.toUtf8().constData(), nullptr);
        for (const QString &turn : uris.turn) {
            gboolean added = FALSE;
            g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
        }
        // From here the bin owns the element and `webrtc` is a borrowed pointer, valid just as
        // long as the pipeline; stop() clears both together.
        gst_bin_add(GST_BIN(pipeline), webrtc);
        quietAgent();
        GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        // A sync handler runs on the thread that posts the message, so errors are seen without a
        // GLib main loop. The bus gets its own share of the bridge, deleted with the handler.
        gst_bus_set_sync_handler(bus, &Peer::onBus, new BridgePtr(bridge), [](gpointer d) { delete static_cast<BridgePtr *>(d); });
        gst_object_unref(bus);
    }
    ~Peer() { stop(); }

    // Detaching comes first so that callbacks fired while the pipeline winds down reach nobody.
    // Going to NULL then ends the streaming threads before the reference is dropped. The cleared
    // pointers mark the peer as closed for the other methods and make a second call harmless to
    // repeat.
    void stop() {
        bridge->detach();
        if (!pipeline) return;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        pipeline = nullptr;
        webrtc = nullptr;
    }

    // Candidates as they are gathered, and the end of gathering.
    void watchGathering(std::function<void(int, QString)> candidate, std::function<void()> complete) {
        using CandFn = std::function<void(guint, const gchar *)>;
        // Both handlers hold the bridge by value and run the caller's functions through it, so
        // `candidate` and `complete` are called on the owner's thread. The handler ids are not
        // kept: the connections end with the webrtcbin.
        BridgePtr b = bridge;
        connectSignal(webrtc, "on-ice-candidate", G_CALLBACK(+[](GstElement *, guint mline, gchar *c, gpointer d) {
                          (*static_cast<CandFn *>(d))(mline, c);
                      }),
                      CandFn([b, candidate](guint mline, const gchar *c) {
                          // The candidate string lives just for the emission, so the copy is made
                          // here and not in the posted call.
                          b->post([candidate, mline, t = QString::fromUtf8(c ? c : "")] { candidate(int(mline), t); });
                      }));
        using NotifyFn = std::function<void()>;
        // A plain pointer is enough, as the handler cannot outlive the element it is connected to.
        // A counted one would keep the element alive through its own handler.
        GstElement *w = webrtc;
        connectSignal(webrtc, "notify::ice-gathering-state", G_CALLBACK(+[](GstElement *, GParamSpec *, gpointer d) {
                          (*static_cast<NotifyFn *>(d))();
                      }),
                      NotifyFn([b, w, complete] {
                          GstWebRTCICEGatheringState s{};
                          g_object_get(w, "ice-gathering-state", &s, nullptr);
                          // The notification fires for each change of the gathering state; the
                          // others, such as the start of gathering, are ignored.
                          if (s == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) b->post(complete);
                      }));
    }

    // The notification carries no value: `changed` is posted bare and reads the state when it
    // runs. Two properties are watched, so one change of the connection can bring several calls,
    // and the receiver has to compare with what it knew.
    void watchState(std::function<void()> changed) {
        using NotifyFn = std::function<void()>;
        BridgePtr b = bridge;
        for (const char *signal : {"notify::connection-state", "notify::ice-connection-state"})
            connectSignal(webrtc, signal, G_CALLBACK(+[](GstElement *, GParamSpec *, gpointer d) {
                              (*static_cast<NotifyFn *>(d))();
                          }),
                          NotifyFn([b, changed] { b->post(changed); }));
    }

    bool gatheringComplete() const {
        GstWebRTCICEGatheringState s{};
        g_object_get(webrtc, "ice-gathering-state", &s, nullptr);
        return s == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
    }

    // Reading the property yields a copy that has to be freed here. The result is empty while no
    // local description has been set.
    QString localDescription() const {
        GstWebRTCSessionDescription *d = nullptr;
        g_object_get(webrtc, "local-description", &d, nullptr);
        const QString text = descriptionText(d);
        if (d) gst_webrtc_session_description_free(d);
        return text;
    }

    // The reports are turned into Json on the thread that answers the promise, because the reply
    // belongs to the promise. The finished value alone is posted and settles the slot on the
    // owner's thread.
    QCoro::Task<Json> stats() {
        auto slot = std::make_shared<platform::ResultSlot<Json>>();
        // Registered before the request goes out, so that a close during the wait can settle it
        // through failPending().
        pending.push_back(slot);
        BridgePtr b = bridge;
        GstPromise *p = promiseThen([b, slot](GstPromise *promise) {
            Json reports = statsJson(promise);
            b->post([slot, reports = std::move(reports)]() mutable { slot->setValue(std::move(reports)); });
        });
        // The null argument is the pad to report on; without one webrtcbin reports on the whole
        // connection.
        g_signal_emit_by_name(webrtc, "get-stats", nullptr, p);
        gst_promise_unref(p);
        Json reports = co_await slot->take();
        co_return reports;
    }

    // Settles every wait still open: the connection is going away.
    void failPending() {
        // Once stop() has detached the bridge, the answer to a promise can no longer reach its
        // slot. Without an error set here, a coroutine waiting on the slot would stay suspended
        // for good.
        for (auto &slot : pending) slot->setError(std::make_exception_ptr(std::runtime_error("the connection was closed")));
        pending.clear();
        for (auto &slot : pendingText) slot->setError(std::make_exception_ptr(std::runtime_error("the connection was closed")));
        pendingText.clear();
    }

    // Waits for the end of gathering, at most `limit`.
    QCoro::Task<> gathered(QObject *context, std::chrono::milliseconds limit) {
        // Gathering that ended earlier sends no further notification, so waiting for one would use
        // up the whole limit.
        if (gatheringComplete()) co_return;
        auto done = std::make_shared<platform::ResultSlot<QString>>();
        // One slot for one wait: the completion handler of the session settles whichever slot is
        // stored here.
        gatherDone = done;
        // Running out of time is no error. The wait ends in the same way as on completion, and the
        // description goes out with the candidates collected so far. The owner is the timer's
        // context, so the timer does not fire after the owner is destroyed.
        QTimer::singleShot(limit, context, [done] { done->setValue({}); });
        co_await done->take();
    }

    // Shared with signal handlers, promises and the bus, which may hold it longer than the peer
    // lives.
    BridgePtr bridge;
    GstElement *pipeline = nullptr;
    GstElement *webrtc = nullptr;
    // Statistics requests handed out, kept so that a close can settle them.
    std::vector<std::shared_ptr<platform::ResultSlot<Json>>> pending;
    // The same for offers and answers. An answer to setAnswer() has no text and settles its slot
    // with an empty string.
    std::vector<std::shared_ptr<platform::ResultSlot<QString>>> pendingText;
    std::shared_ptr<platform::ResultSlot<QString>> gatherDone;
    // Pairs of media line index and candidate text, in the order they were gathered. They are
    // appended in posted calls and read by gatheredDescription(), both on the owner's thread, so
    // no lock is needed.
    QList<QPair<int, QString>> candidates;

private:
    // No UPnP port mapping: the share stays between the two computers' own addresses, and of
    // those the ones that last (candidateAddresses).
    void quietAgent() {
        // The inner objects differ between GStreamer releases, so each property or signal is
        // looked up before use. Where one is absent, that setting is skipped and the agent keeps
        // its default.
        if (!g_object_class_find_property(G_OBJECT_GET_CLASS(webrtc), "ice-agent")) return;
        GObject *ice = nullptr;
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (!ice) return;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            GObject *agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                // The agent was returned with a reference of its own, released on the next line;
                // the ICE object is released at the end in the same way.
                if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp")) g_object_set(agent, "upnp", FALSE, nullptr);
                g_object_unref(agent);
            }
        }
        if (g_signal_lookup("add-local-ip-address", G_OBJECT_TYPE(ice))) {
            // Addresses of interfaces that are both up and running, so an unplugged adapter that
            // still has an address offers no candidate. candidateAddresses() makes the final
            // choice.
            QList<QHostAddress> running;
            for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
                if (i.flags().testFlags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning))
                    for (const QNetworkAddressEntry &entry : i.addressEntries()) running << entry.ip();
            for (const QString &address : candidateAddresses(running)) {
                gboolean added = FALSE;
                // Naming addresses replaces the agent's own search of the interfaces. With an
                // empty list nothing is named and the agent looks for itself.
                g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &added);
            }
        }
        g_object_unref(ice);
    }

    // Runs on the thread of the failing element. The texts are copied out and the error freed
    // before posting, so the queued call holds nothing of GStreamer's.
    static GstBusSyncReply onBus(GstBus *, GstMessage *message, gpointer data) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError *error = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            const QString text = QString::fromUtf8(error ? error->message : "unknown");
            const QString from = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
            if (error) g_error_free(error);
            g_free(debug);
            qWarning().noquote() << kTag << "media engine error in" << from + ":" << text;
            const BridgePtr &bridge = *static_cast<BridgePtr *>(data);
            // The queued call holds the bridge weakly and does nothing if it has gone by then. It
            // also tests `failed`, because the viewer session sets no such function and its errors
            // end with the warning above.
            bridge->post([b = std::weak_ptr<Bridge>(bridge), from] {
                if (const BridgePtr live = b.lock(); live && live->failed) live->failed(from);
            });
        }
        return GST_BUS_PASS;
    }
};

// The description the engine made, with the candidates gathered by the limit; `owner` may
// close while this waits.
QCoro::Task<QString> gatheredDescription(QObject *owner, Peer &peer, std::shared_ptr<platform::ResultSlot<QString>> slot,
                                         std::chrono::milliseconds gatherLimit) {
    // `peer` is a member of the owner, so after each wait the guarded pointer has to be tested
    // before the peer is touched again.
    QPointer<QObject> self(owner);
    // Gives the text produced by the promise, or throws the error that the promise or
    // failPending() put into the slot.
    QString made = co_await slot->take();
    if (!self) throw std::runtime_error("the connection was closed");
    co_await peer.gathered(owner, gatherLimit);
    if (!self) throw std::runtime_error("the connection was closed");
    const QString local = peer.localDescription();
    // webrtcbin's own local description is preferred because it is the one in force; the text
    // first made stands in while there is none. The candidates collected in the peer are then
    // merged in.
    QString full = withCandidates(local.isEmpty() ? made : local, peer.candidates);
    co_return full;
}

// ---- the host

class GstHostSession : public RtcSession {
public:
    // Frames pass from the screen through the rate limit, a dropping queue, colour conversion and
    // scaling, a second queue, the encoder and the payloader into the webrtcbin. Elements that
    // tune() or the counters need later are kept as members. Anything that fails throws, and the
    // host factory catches it.
    GstHostSession(const Options &options, const QByteArray &display) : _peer(this, options.iceServers), _options(options) {
        GstElement *src = make("ximagesrc");
        // onBus() reports an error by the name of its element, and the `failed` handler below
        // compares against this one to tell a lost source from other trouble.
        gst_object_set_name(GST_OBJECT(src), kCaptureName);
        if (!display.isEmpty()) g_object_set(src, "display-name", display.constData(), nullptr);
        g_object_set(src, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
        // A window takes precedence over a rectangle, and with neither the whole screen is
        // captured.
        if (options.window > 0) {
            // Xlib's default handler ends the process on a protocol error, and a shared window may
            // be closed at any moment, so this comes before the window id is used.
            quietXErrors();
            g_object_set(src, "xid", guint64(options.window), nullptr);
        } else if (!options.geometry.isEmpty()) {
            const QRect g = options.geometry;
            // The end coordinates are inclusive, as QRect::right() and bottom() are: a rectangle
            // at x 100 with width 800 runs from startx 100 to endx 899.
            g_object_set(src, "startx", guint(g.x()), "starty", guint(g.y()), "endx", guint(g.right()), "endy", guint(g.bottom()), nullptr);
        }
        // The size before scaling down, from which sizeCaps() derives each output size. Without a
        // rectangle the limits from the options stand in for it.
        _native = options.geometry.isEmpty() ? QSize(options.maxWidth, options.maxHeight) : options.geometry.size();
        GstElement *rate = make("capsfilter");
        // The capture is asked for at least one frame per second; a rate of 0/1 would mean a
        // variable rate in caps.
        setCaps(rate, QStringLiteral("video/x-raw,framerate=%1/1").arg(std::max(1, options.fps)));
        _videorate = make("videorate");
        // Frames are dropped to reach the lower rate and none is repeated, so a slow capture does
        // not cost extra encoding.
        g_object_set(_videorate, "drop-only", TRUE, nullptr);
        // Capture runs apart from conversion and encoding, dropping frames the encoder cannot take.
        GstElement *queue = make("queue");
        // The zeros switch off the limits on bytes and time, leaving two frames as the sole bound.
        // The casts matter: the values travel through a variable argument list, and max-size-time
        // is read as 64 bits.
        g_object_set(queue, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
        // When the queue is full the oldest frame gives way, so what goes on to the encoder is
        // recent and the capture is not held up.
        gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
        GstElement *convert = captureConverter();
        GstElement *scale = make("videoscale");
        _size = make("capsfilter");
        setCaps(_size, sizeCaps(1.0));
        // Conversion of the next frame runs while the encoder takes this one; a full queue holds
        // the conversion back, so frames are dropped before they are converted, not after.
        GstElement *toEncoder = make("queue");
        g_object_set(toEncoder, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
        _encoder = make("openh264enc");
        gst_util_set_object_arg(G_OBJECT(_encoder), "usage-type", "screen");
        gst_util_set_object_arg(G_OBJECT(_encoder), "rate-control", "bitrate");
        gst_util_set_object_arg(G_OBJECT(_encoder), "complexity", "low");
        // The encoder counts in bits per second: this starts at 4000 kbit/s until tune() sets
        // another value. The key frame distance is in frames, so at 30 frames per second it is
        // 120, or four seconds.
        g_object_set(_encoder, "bitrate", guint(4000 * 1000), "gop-size", guint(std::max(1, options.fps) * 4), nullptr);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(_encoder), "enable-frame-skip"))
            g_object_set(_encoder, "enable-frame-skip", TRUE, nullptr);
        // Real-time screen content: the encoder's analysis passes and the deblocking filter cost
        // more frames than they give back in quality (and the viewer skips deblocking too).
        g_object_set(_encoder, "scene-change-detection", FALSE, "background-detection", FALSE, "adaptive-quantization", FALSE,
                     nullptr);
        gst_util_set_object_arg(G_OBJECT(_encoder), "deblocking", "off");
        GstElement *parse = make("h264parse");
        GstElement *pay = make("rtph264pay");
        // With -1 the stream's parameter sets are sent along with every key frame, so a decoder
        // that joins or loses packets can pick up at the next one.
        g_object_set(pay, "config-interval", -1, nullptr);
        gst_util_set_object_arg(G_OBJECT(pay), "aggregate-mode", "zero-latency");
        GstElement *rtpCaps = make("capsfilter");
        setCaps(rtpCaps, QStringLiteral("application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000"));
        // The bin has to own the elements before they are linked, since elements are linked within
        // a common parent. This also hands their floating references to the pipeline.
        gst_bin_add_many(GST_BIN(_peer.pipeline), src, rate, _videorate, queue, convert, scale, _size, toEncoder, _encoder, parse, pay,
                         rtpCaps, nullptr);
        if (!gst_element_link_many(src, rate, _videorate, queue, convert, scale, _size, toEncoder, _encoder, parse, pay, rtpCaps,
                                   _peer.webrtc, nullptr))
            throw std::runtime_error("the capture pipeline did not link");
        // Linking to the webrtcbin requested this pad and created its transceiver. Marked
        // send-only, the offer does not invite video from the viewer. The pad and the transceiver
        // each come with a reference to release.
        if (GstPad *sink = gst_element_get_static_pad(_peer.webrtc, "sink_0")) {
            GObject *transceiver = nullptr;
            g_object_get(sink, "transceiver", &transceiver, nullptr);
            if (transceiver) {
                g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
                g_object_unref(transceiver);
            }
            gst_object_unref(sink);
        }
        // The counters are passed as plain pointers to members and written on streaming threads,
        // so the pipeline has to stop before they go; shut() in the destructor sees to that.
        countFrames(_encoder, &_framesEncoded, nullptr);
        countFrames(pay, nullptr, &_bytesSent);
        if (GstPad *out = gst_element_get_static_pad(pay, "src")) {
            // The payloader may push single packets or whole lists, and the mask covers both; with
            // buffers alone, lists would still pass after stopPictures().
            gst_pad_add_probe(out, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              [](GstPad *, GstPadProbeInfo *, gpointer stopped) {
                                  return static_cast<std::atomic<bool> *>(stopped)->load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
                              },
                              &_picturesStopped, nullptr);
            gst_object_unref(out);
        }
        // These functions may capture `this` because the bridge runs them on the session's thread
        // and drops what is still queued for a destroyed session.
        _peer.watchGathering([this](int mline, const QString &c) { _peer.candidates << qMakePair(mline, c); },
                             [this] {
                                 // The slot is empty until a call to gathered() has to wait;
                                 // completion before that is found by gathered() itself.
                                 if (_peer.gatherDone) _peer.gatherDone->setValue({});
                             });
        _peer.watchState([this] { refreshState(); });
        // A closed window (or a lost display) stops the capture for good; the share must end.
        _peer.bridge->failed = [this](const QString &from) {
            // Errors of other elements do not end the share through this path. The flag lets
            // sourceLost() go out once even if the capture reports several errors, and the
            // pipeline test leaves out errors that were queued before a close.
            if (from != QLatin1String(kCaptureName) || _sourceLost || !_peer.pipeline) return;
            _sourceLost = true;
            emit sourceLost();
        };
        // Started last, with the handlers, probes and `failed` in place, so that no early
        // candidate or capture error goes unnoticed.
        if (gst_element_set_state(_peer.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            throw std::runtime_error("the screen could not be captured (is an X display there?)");
    }
    ~GstHostSession() override { shut(); }

    // The returned channel is a child of this session and is destroyed with it. A closed session,
    // or a refusal by the webrtcbin, gives null.
    RtcDataChannel *createDataChannel(const QString &label, bool ordered, std::optional<int> maxRetransmits) override {
        if (!_peer.webrtc) return nullptr;
        GstStructure *opts = gst_structure_new("application/data-channel", "ordered", G_TYPE_BOOLEAN, gboolean(ordered), nullptr);
        // Set just when the caller gives a number; left out, the channel resends until delivery.
        // Zero is a real value here and means that nothing is sent twice.
        if (maxRetransmits) gst_structure_set(opts, "max-retransmits", G_TYPE_INT, *maxRetransmits, nullptr);
        GstWebRTCDataChannel *channel = nullptr;
        // The new channel arrives with a reference that passes to the GstChannel made from it.
        g_signal_emit_by_name(_peer.webrtc, "create-data-channel", label.toUtf8().constData(), opts, &channel);
        gst_structure_free(opts);
        if (!channel) return nullptr;
        return new GstChannel(channel, this);
    }

    // The promise callback makes the offer the local description and posts its text; the coroutine
    // then waits for candidates before it returns the full text. Closing during the first wait
    // throws through failPending().
    QCoro::Task<QString> createOffer(std::chrono::milliseconds gatherLimit) override {
        if (!_peer.webrtc) throw std::runtime_error("the connection was closed");
        auto slot = std::make_shared<platform::ResultSlot<QString>>();
        _peer.pendingText.push_back(slot);
        BridgePtr b = _peer.bridge;
        // The callback may run after stop() has dropped the pipeline, so it holds a reference of
        // its own, released at its end whether or not there is an offer.
        GstElement *webrtc = GST_ELEMENT(gst_object_ref(_peer.webrtc));
        GstPromise *p = promiseThen([b, slot, webrtc](GstPromise *promise) {
            QString error = promiseError(promise);
            QString text;
            if (error.isEmpty()) {
                GstWebRTCSessionDescription *offer = nullptr;
                gst_structure_get(gst_promise_get_reply(promise), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
                if (!offer) {
                    error = QStringLiteral("the media engine made no offer");
                } else {
                    text = descriptionText(offer);
                    // This is what starts the gathering of candidates, so it has to happen before
                    // gatheredDescription() can wait for its end. No promise is passed, so its
                    // outcome is not reported back.
                    g_signal_emit_by_name(webrtc, "set-local-description", offer, nullptr);
                    gst_webrtc_session_description_free(offer);
                }
            }
            gst_object_unref(webrtc);
            // The slot is settled on the session's thread, where the coroutine waits on it.
            b->post([slot, error, text] {
                if (error.isEmpty()) slot->setValue(text);
                else slot->setError(std::make_exception_ptr(std::runtime_error(error.toStdString())));
            });
        });
        g_signal_emit_by_name(_peer.webrtc, "create-offer", nullptr, p);
        gst_promise_unref(p);
        auto waiting = gatheredDescription(this, _peer, slot, gatherLimit);
        QString full = co_await std::move(waiting);
        co_return full;
    }

    QCoro::Task<> setAnswer(QString sdp) override {
        if (!_peer.webrtc) throw std::runtime_error("the connection was closed");
        GstSDPMessage *message = nullptr;
        gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message);
        if (!message) throw std::runtime_error("the answer is no session description");
        // The description takes over the parsed message, so freeing the description further down
        // frees both.
        GstWebRTCSessionDescription *answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
        auto slot = std::make_shared<platform::ResultSlot<QString>>();
        _peer.pendingText.push_back(slot);
        BridgePtr b = _peer.bridge;
        GstPromise *p = promiseThen([b, slot](GstPromise *promise) {
            const QString error = promiseError(promise);
            // Success carries an empty string: the slot serves purely as a signal that the answer
            // was applied, and a refusal is thrown to the caller of setAnswer().
            b->post([slot, error] {
                if (error.isEmpty()) slot->setValue({});
                else slot->setError(std::make_exception_ptr(std::runtime_error(error.toStdString())));
            });
        });
        g_signal_emit_by_name(_peer.webrtc, "set-remote-description", answer, p);
        gst_promise_unref(p);
        gst_webrtc_session_description_free(answer);
        co_await slot->take();
    }

    // Changes the running pipeline in place, without a new offer. With 30 frames per second in the
    // options and a 1920x1080 area, tune(60, 2500, 1.5) returns "fps=30 kbps=2500 size=1280x720".
    QString tune(int fps, int kbps, double scaleDown) override {
        if (!_peer.webrtc) return QStringLiteral("closed");
        // The upper bound is the rate the capture was started with, because videorate only drops
        // and could not add frames beyond it. A request of 0 becomes 1.
        const int rate = std::clamp(fps, 1, std::max(1, _options.fps));
        g_object_set(_videorate, "max-rate", rate, nullptr);
        // Kilobits become the encoder's bits per second, with a floor of 100: a request of 40 sets
        // 100000.
        g_object_set(_encoder, "bitrate", guint(std::max(100, kbps)) * 1000u, nullptr);
        const QString caps = sizeCaps(scaleDown);
        // sizeCaps() has already updated `_out` for the text below. Setting equal caps again is
        // avoided, since a change of caps makes the elements behind it negotiate anew.
        if (caps != _sizeCaps) setCaps(_size, caps);
        return QStringLiteral("fps=%1 kbps=%2 size=%3x%4").arg(rate).arg(kbps).arg(_out.width()).arg(_out.height());
    }

    QCoro::Task<Json> stats() override {
        if (!_peer.webrtc) co_return Json::array();
        QPointer<QObject> self(this);
        QCoro::Task<Json> asking = _peer.stats();
        Json reports = co_await std::move(asking);
        // The session may have been destroyed during the wait; the reports are then returned as
        // they came, without touching a member.
        if (!self) co_return reports;
        markPairs(reports, _state == State::Connected);
        // A reference into `reports`, so the fields written below land in the result and nothing
        // may be added to the array while it is in use.
        Json &video = videoReport(reports, "outbound-rtp", "outbound-video");
        const qint64 frames = _framesEncoded.load();
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        // The rate is measured between two calls: 300 frames at the last call and 345 now, 1500 ms
        // later, give 30. On the first call, or when the clock has not moved forward, the previous
        // value stays, which is 0 at the start.
        if (_lastStatsMs > 0 && nowMs > _lastStatsMs)
            _fps = double(frames - _lastFrames) * 1000.0 / double(nowMs - _lastStatsMs);
        _lastStatsMs = nowMs;
        _lastFrames = frames;
        video["framesEncoded"] = frames;
        video["framesPerSecond"] = _fps;
        video["frameWidth"] = _out.width();
        video["frameHeight"] = _out.height();
        // What webrtcbin reports itself is kept; the count taken at the payloader fills in when
        // there is none.
        if (!video.contains("bytesSent")) video["bytesSent"] = _bytesSent.load();
        video["encoderImplementation"] = "openh264";
        if (!video.contains("qualityLimitationReason")) video["qualityLimitationReason"] = "none";
        co_return reports;
    }

    void stopPictures() override {
        // Set before the capture is stopped, so pictures already waiting in the queues or the
        // encoder are dropped at the payloader. The webrtcbin keeps running, and the data channels
        // with it.
        _picturesStopped = true;
        // The capture goes at once, its X connection with it: ximagesrc may hold the X server
        // grabbed once its window is gone, which stops every other client of the display,
        // until that connection closes.
        if (!_peer.pipeline) return;
        if (GstElement *src = gst_bin_get_by_name(GST_BIN(_peer.pipeline), kCaptureName)) {
            // The locked state keeps later state changes of the pipeline from reaching the
            // element, so it is not started again behind this call.
            gst_element_set_locked_state(src, TRUE);
            gst_element_set_state(src, GST_STATE_NULL);
            gst_object_unref(src);
        }
    }
    void close() override { shut(); }
    State state() const override { return _state; }

private:
    // Reached from close() and the destructor; the second time the missing pipeline ends it. Waits
    // are failed after the peer has stopped, so a coroutine resumed by its error finds the session
    // closed. The new state is set without emitting stateChanged().
    void shut() {
        if (!_peer.pipeline) return;
        _peer.stop();
        _state = State::Closed;
        _peer.failPending();
    }

    void refreshState() {
        // A change posted before the close can still arrive after it, when there is no webrtcbin
        // left to ask.
        if (!_peer.webrtc) return;
        const State now = stateOf(_peer.webrtc);
        // Several notifications may report the same overall state, and listeners are told about
        // real changes alone.
        if (now == _state) return;
        _state = now;
        emit stateChanged(now);
    }

    // Factors below 1 count as 1, so the picture is not enlarged. Both sides are rounded, made
    // even for the halved colour planes of I420, and kept at 16 or more: 1366x768 by 1.5 gives 911
    // and 512, hence 910x512. Besides returning the caps it stores the size in `_out`, which
    // tune() and stats() report.
    QString sizeCaps(double scaleDown) {
        const double k = scaleDown >= 1.0 ? scaleDown : 1.0;
        const int w = std::max(16, int(std::lround(_native.width() / k)) & ~1);
        const int h = std::max(16, int(std::lround(_native.height() / k)) & ~1);
        _out = QSize(w, h);
        // The stream names no colours, and an unnamed WebRTC stream is read as BT.601.
        return QStringLiteral("video/x-raw,format=I420,colorimetry=bt601,width=%1,height=%2,pixel-aspect-ratio=1/1").arg(w).arg(h);
    }

    void setCaps(GstElement *filter, const QString &text) {
        GstCaps *caps = gst_caps_from_string(text.toUtf8().constData());
        // The filter keeps its own reference to the caps, so the one made here is released.
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // Remembered for the size filter alone, as tune() compares against it. During construction
        // `_size` is still null when the rate filter is set, so that text is not mistaken for a
        // size.
        if (filter == _size) _sizeCaps = text;
    }

    // Attaches a probe to the element's output that adds to the counters on the streaming thread.
    // Either pointer may be null, and that count is then left out; the small struct is freed with
    // the probe.
    static void countFrames(GstElement *element, std::atomic<qint64> *frames, std::atomic<qint64> *bytes) {
        GstPad *pad = gst_element_get_static_pad(element, "src");
        struct Counters {
            std::atomic<qint64> *frames, *bytes;
        };
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                          [](GstPad *, GstPadProbeInfo *info, gpointer d) {
                              auto *c = static_cast<Counters *>(d);
                              if (c->frames) ++*c->frames;
                              if (c->bytes) *c->bytes += qint64(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
                              return GST_PAD_PROBE_OK;
                          },
                          new Counters{frames, bytes}, [](gpointer d) { delete static_cast<Counters *>(d); });
        gst_object_unref(pad);
    }

    // Declared first and therefore destroyed last, after the counters its pipeline writes to; the
    // destructor body has to stop the pipeline before that.
    Peer _peer;
    Options _options;
    GstElement *_videorate = nullptr;
    GstElement *_size = nullptr;
    GstElement *_encoder = nullptr;
    QSize _native, _out;
    bool _sourceLost = false;
    // The caps text last given to the size filter.
    QString _sizeCaps;
    State _state = State::New;
    std::atomic<qint64> _framesEncoded{0};
    std::atomic<qint64> _bytesSent{0};
    // Read by the payloader's streaming thread.
    std::atomic<bool> _picturesStopped{false};
    // Frame count and wall clock time at the last stats() call, from which the frame rate is
    // worked out; a time of 0 means there was none yet.
    qint64 _lastFrames = 0, _lastStatsMs = 0;
    double _fps = 0;
};

// ---- the viewer

class GstViewerSession : public RtcViewer {
public:
    // Nothing is decoded until the host's stream adds a pad to the webrtcbin. Streaming threads
    // work on `_shared` instead of the session, so a frame still in flight does not depend on the
    // session being alive.
    explicit GstViewerSession(const Json &iceServers) : _peer(this, iceServers), _shared(std::make_shared<Shared>()) {
        _shared->bridge = _peer.bridge;
        _peer.watchGathering([this](int mline, const QString &c) { _peer.candidates << qMakePair(mline, c); },
                             [this] {
                                 if (_peer.gatherDone) _peer.gatherDone->setValue({});
                             });
        _peer.watchState([this] { refreshState(); });
        BridgePtr b = _peer.bridge;
        QPointer<GstViewerSession> self(this);
        using ChannelFn = std::function<void(GstWebRTCDataChannel *)>;
        connectSignal(_peer.webrtc, "on-data-channel", G_CALLBACK(+[](GstElement *, GstWebRTCDataChannel *ch, gpointer d) {
                          (*static_cast<ChannelFn *>(d))(ch);
                      }),
                      ChannelFn([b, self](GstWebRTCDataChannel *ch) {
                          // The signal lends the channel for the emission. This extra reference
                          // carries it to the posted call, where the GstChannel takes it over or,
                          // with the session gone, it is released.
                          gst_object_ref(ch);
                          b->post([self, ch] {
                              if (!self) {
                                  gst_object_unref(ch);
                                  return;
                              }
                              auto *channel = new GstChannel(ch, self);
                              emit self->dataChannel(channel);
                          });
                      }));
        std::shared_ptr<Shared> shared = _shared;
        // A plain pointer will do, as the handler belongs to an element inside this pipeline and
        // ends with it.
        GstElement *pipeline = _peer.pipeline;
        using PadFn = std::function<void(GstPad *)>;
        connectSignal(_peer.webrtc, "pad-added", G_CALLBACK(+[](GstElement *, GstPad *pad, gpointer d) {
                          (*static_cast<PadFn *>(d))(pad);
                      }),
                      PadFn([shared, pipeline](GstPad *pad) { decodeFrom(pipeline, pad, shared); }));
        if (gst_element_set_state(_peer.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            throw std::runtime_error("the media engine did not start");
    }
    ~GstViewerSession() override { shut(); }

    // Two requests follow each other: the offer is applied as remote description, and its callback
    // asks for the answer. The second callback makes that the local description and posts the
    // text, after which the coroutine waits for candidates as the host does.
    QCoro::Task<QString> answer(QString offer, std::chrono::milliseconds gatherLimit) override {
        if (!_peer.webrtc) throw std::runtime_error("the connection was closed");
        GstSDPMessage *message = nullptr;
        gst_sdp_message_new_from_text(offer.toUtf8().constData(), &message);
        if (!message) throw std::runtime_error("the offer is no session description");
        GstWebRTCSessionDescription *desc = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
        auto slot = std::make_shared<platform::ResultSlot<QString>>();
        _peer.pendingText.push_back(slot);
        BridgePtr b = _peer.bridge;
        // One reference serves both callbacks. It is released by the first if the offer is
        // refused, and otherwise by the second at its end, on success and failure alike.
        GstElement *webrtc = GST_ELEMENT(gst_object_ref(_peer.webrtc));
        const auto fail = [b, slot](const QString &error) {
            b->post([slot, error] { slot->setError(std::make_exception_ptr(std::runtime_error(error.toStdString()))); });
        };
        GstPromise *p = promiseThen([b, slot, webrtc, fail](GstPromise *promise) {
            const QString error = promiseError(promise);
            if (!error.isEmpty()) {
                fail(error);
                gst_object_unref(webrtc);
                return;
            }
            // An answer can be created only against a remote description, so this request is made
            // inside the callback that confirms the offer.
            GstPromise *answering = promiseThen([b, slot, webrtc, fail](GstPromise *reply) {
                QString e = promiseError(reply);
                GstWebRTCSessionDescription *answer = nullptr;
                if (e.isEmpty())
                    gst_structure_get(gst_promise_get_reply(reply), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
                // Covers both a reported error and a reply that holds no answer.
                if (!answer) {
                    fail(e.isEmpty() ? QStringLiteral("the media engine made no answer") : e);
                } else {
                    const QString text = descriptionText(answer);
                    // Sets gathering going, so it comes before the text is posted and the wait for
                    // candidates starts.
                    g_signal_emit_by_name(webrtc, "set-local-description", answer, nullptr);
                    gst_webrtc_session_description_free(answer);
                    b->post([slot, text] { slot->setValue(text); });
                }
                gst_object_unref(webrtc);
            });
            g_signal_emit_by_name(webrtc, "create-answer", nullptr, answering);
            gst_promise_unref(answering);
        });
        g_signal_emit_by_name(_peer.webrtc, "set-remote-description", desc, p);
        gst_promise_unref(p);
        gst_webrtc_session_description_free(desc);
        auto waiting = gatheredDescription(this, _peer, slot, gatherLimit);
        QString full = co_await std::move(waiting);
        co_return full;
    }

    void setVideoSink(QVideoSink *sink) override {
        // Held as a guarded pointer: a sink destroyed by its owner reads as null and takeFrame()
        // passes it by.
        _sink = sink;
        // Read by the streaming thread. Without a sink the samples are still decoded, counted and
        // measured, but their pixels are not copied.
        _shared->wantFrames = sink != nullptr;
    }

    QCoro::Task<Json> stats() override {
        if (!_peer.webrtc) co_return Json::array();
        QPointer<QObject> self(this);
        QCoro::Task<Json> asking = _peer.stats();
        Json reports = co_await std::move(asking);
        if (!self) co_return reports;
        markPairs(reports, _state == RtcSession::State::Connected);
        Json &video = videoReport(reports, "inbound-rtp", "inbound-video");
        // webrtcbin's codec reports carry no mime type; the viewer decodes H.264 alone.
        const QString inboundCodec = json::string(video, "codecId");
        for (Json &r : reports)
            if (json::string(r, "type") == QLatin1String("codec") && json::string(r, "mimeType").isEmpty()
                && (json::string(r, "id") == inboundCodec || inboundCodec.isEmpty()))
                r["mimeType"] = "video/H264";
        // Counted at the app sink, so it includes frames that were not shown.
        video["framesDecoded"] = _shared->frames.load();
        if (!video.contains("bytesReceived")) video["bytesReceived"] = _shared->bytes.load();
        const QSize size = lastSize();
        // The size is empty until the first sample has been decoded, and the fields are then left
        // as webrtcbin gave them.
        if (size.width() > 0) {
            video["frameWidth"] = size.width();
            video["frameHeight"] = size.height();
        }
        // If the video report names no codec although frames were decoded, an entry is made up
        // here and linked by its id, so a reader finds the codec in the usual way.
        if (inboundCodec.isEmpty() && _shared->frames.load() > 0) {
            video["codecId"] = "codec-video";
            // Adding to the array may move its elements and leave `video` dangling, so this stays
            // after the last use of that reference.
            reports.push_back(Json{{"type", "codec"}, {"id", "codec-video"}, {"mimeType", "video/H264"}});
        }
        co_return reports;
    }

    void close() override { shut(); }
    RtcSession::State state() const override { return _state; }

private:
    // What the streaming threads write and the UI reads.
    struct Shared {
        BridgePtr bridge;
        std::atomic<bool> wantFrames{false};
        std::atomic<qint64> frames{0}, bytes{0};
        // Guards `size`, `latest` and `posted`, which change together; the counters and the flag
        // above are atomic and go without it.
        std::mutex lock;
        QSize size;
        QVideoFrame latest;
        // True from the moment a call to takeFrame() is posted until it runs, so that a busy UI
        // thread has one such call waiting and not one per frame.
        bool posted = false;
        // Set by adopt() and read in posted calls on the UI thread, not by the streaming threads.
        QPointer<GstViewerSession> owner;
    };

    QSize lastSize() {
        std::lock_guard guard(_shared->lock);
        return _shared->size;
    }

    void shut() {
        if (!_peer.pipeline) return;
        _peer.stop();
        _state = RtcSession::State::Closed;
        _peer.failPending();
    }

    void refreshState() {
        if (!_peer.webrtc) return;
        const RtcSession::State now = stateOf(_peer.webrtc);
        if (now == _state) return;
        _state = now;
        emit stateChanged(now);
    }

    // The newest frame goes to the sink; frames that came while one waited are dropped.
    void takeFrame() {
        // The frame is moved out under the lock and shown after it is released, so the streaming
        // thread does not wait for the sink or for the listeners of frameSizeChanged().
        QVideoFrame frame;
        QSize size;
        {
            std::lock_guard guard(_shared->lock);
            frame = std::move(_shared->latest);
            _shared->latest = {};
            // Cleared in the same locked step that empties `latest`: a sample arriving afterwards
            // posts a new call, so it is not left waiting.
            _shared->posted = false;
            size = _shared->size;
        }
        // The size is announced before the frame that has it, so a listener can adapt first. This
        // also happens without a sink, when there is no frame to show.
        if (size != _shownSize) {
            _shownSize = size;
            emit frameSizeChanged(size);
        }
        // The frame is invalid when the call was posted for a new size alone, or when its pixels
        // could not be copied.
        if (_sink && frame.isValid()) _sink->setVideoFrame(frame);
    }

    // A stream that names no colours is read as WebRTC reads one, BT.601 on the studio range;
    // left alone, the decoder would guess by the picture's size.
    static GstPadProbeReturn unnamedColoursAreBt601(GstPad *, GstPadProbeInfo *info, gpointer) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps *caps = nullptr;
        // The caps are borrowed from the event, so they are not released here and the event has to
        // live until they have been copied.
        gst_event_parse_caps(event, &caps);
        // Colours that the stream does name are left as they are.
        if (!caps || gst_caps_is_empty(caps) || gst_structure_has_field(gst_caps_get_structure(caps, 0), "colorimetry"))
            return GST_PAD_PROBE_OK;
        // The caps of an event may be shared with other elements, so a copy is changed and sent on
        // in a new event.
        GstCaps *named = gst_caps_copy(caps);
        gst_caps_set_simple(named, "colorimetry", G_TYPE_STRING, "bt601", nullptr);
        // The probe may replace the event in place; the new one takes its slot, and the old one,
        // no longer owned by the pad, is released by hand.
        GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(named);
        gst_caps_unref(named);
        gst_event_unref(event);
        return GST_PAD_PROBE_OK;
    }

    // Streaming thread: a new RTP stream from the host is decoded into the app sink.
    static void decodeFrom(GstElement *pipeline, GstPad *pad, const std::shared_ptr<Shared> &shared) {
        // webrtcbin announces its input pads through the same signal, and just its outputs carry
        // received media.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        GstElement *depay = gst_element_factory_make("rtph264depay", nullptr);
        GstElement *parse = gst_element_factory_make("h264parse", nullptr);
        GstElement *decode = gst_element_factory_make("avdec_h264", nullptr);
        GstElement *convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement *caps = gst_element_factory_make("capsfilter", nullptr);
        GstElement *sink = gst_element_factory_make("appsink", nullptr);
        if (!depay || !parse || !decode || !convert || !caps || !sink) {
            qWarning().noquote() << kTag << "the viewer cannot decode H.264 here";
            return;
        }
        // The decoder's own planes go to the sink: the one conversion to RGB happens where a
        // frame is shown, and none at all while nothing watches.
        GstCaps *i420 = gst_caps_from_string("video/x-raw,format=I420");
        g_object_set(caps, "caps", i420, nullptr);
        gst_caps_unref(i420);
        // Frames are handed over as soon as they are decoded instead of waiting for their clock
        // time, and with room for one the older frame is dropped in favour of the newer.
        g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), depay, parse, decode, convert, caps, sink, nullptr);
        gst_element_link_many(depay, parse, decode, convert, caps, sink, nullptr);
        if (GstPad *parsed = gst_element_get_static_pad(parse, "src")) {
            // Placed between parser and decoder, so the colour name is in the caps before the
            // decoder sees them.
            gst_pad_add_probe(parsed, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, unnamedColoursAreBt601, nullptr, nullptr);
            gst_object_unref(parsed);
        }
        GstAppSinkCallbacks callbacks{};
        // Runs on the streaming thread for each new sample. It reports success even when a sample
        // could not be used, so one bad frame does not stop the stream.
        callbacks.new_sample = [](GstAppSink *appsink, gpointer d) -> GstFlowReturn {
            onSample(appsink, *static_cast<std::shared_ptr<Shared> *>(d));
            return GST_FLOW_OK;
        };
        // The app sink copies the callback table, so the local may go out of scope. Its data is a
        // separate share of `Shared`, deleted with the callbacks.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<Shared>(shared),
                                   [](gpointer d) { delete static_cast<std::shared_ptr<Shared> *>(d); });
        // Elements added to a running pipeline start out stopped. They are brought to its state
        // before the pad is linked, as data reaching a stopped element would be refused.
        for (GstElement *e : {depay, parse, decode, convert, caps, sink}) gst_element_sync_state_with_parent(e);
        // Counts the received packets before depayloading, for the case that webrtcbin reports no
        // byte count.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                          [](GstPad *, GstPadProbeInfo *info, gpointer d) {
                              (*static_cast<std::shared_ptr<Shared> *>(d))->bytes += qint64(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
                              return GST_PAD_PROBE_OK;
                          },
                          new std::shared_ptr<Shared>(shared), [](gpointer d) { delete static_cast<std::shared_ptr<Shared> *>(d); });
        GstPad *into = gst_element_get_static_pad(depay, "sink");
        // Linked last, when the chain is running and its probes are set. The link fails when the
        // pad's caps do not fit the H.264 depayloader.
        if (gst_pad_link(pad, into) != GST_PAD_LINK_OK) qWarning().noquote() << kTag << "the host's stream is not H.264";
        gst_object_unref(into);
    }

    static void onSample(GstAppSink *appsink, const std::shared_ptr<Shared> &shared) {
        GstSample *sample = gst_app_sink_pull_sample(appsink);
        // There is no sample to pull when the stream has ended or the sink is stopping.
        if (!sample) return;
        // Counted before the format is read or pixels are copied, so the number does not depend on
        // a sink being set.
        ++shared->frames;
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            gst_sample_unref(sample);
            return;
        }
        const QSize size(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
        QVideoFrame frame;
        if (shared->wantFrames.load()) {
            GstVideoFrame mapped;
            if (gst_video_frame_map(&mapped, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
                QVideoFrameFormat format(size, QVideoFrameFormat::Format_YUV420P);
                // A range or matrix other than the two tested falls back to video range and
                // BT.601, the same reading as for streams that name no colours.
                format.setColorRange(info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255 ? QVideoFrameFormat::ColorRange_Full
                                                                                          : QVideoFrameFormat::ColorRange_Video);
                format.setColorSpace(info.colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? QVideoFrameFormat::ColorSpace_BT709
                                                                                             : QVideoFrameFormat::ColorSpace_BT601);
                frame = QVideoFrame(format);
                if (frame.map(QVideoFrame::WriteOnly)) {
                    // I420 keeps brightness and the two colour parts in three planes, so the plane
                    // number also serves as the component number. For 1280x720 that is 720 rows of
                    // 1280 bytes, then twice 360 rows of 640.
                    for (int p = 0; p < 3; ++p) {
                        const auto *from = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, p));
                        const int fromStride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, p);
                        uchar *to = frame.bits(p);
                        const int toStride = frame.bytesPerLine(p);
                        // Rows may be padded differently on both sides, so they are copied one by
                        // one, and no more bytes than the picture's width or either stride holds.
                        const int row = std::min({fromStride, toStride, GST_VIDEO_FRAME_COMP_WIDTH(&mapped, p)});
                        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&mapped, p);
                        for (int y = 0; y < rows; ++y) memcpy(to + y * toStride, from + y * fromStride, row);
                    }
                    frame.unmap();
                } else {
                    // An unmappable frame is made invalid, and the sample then contributes its
                    // size and its count alone.
                    frame = {};
                }
                gst_video_frame_unmap(&mapped);
            }
        }
        gst_sample_unref(sample);
        bool post = false;
        {
            std::lock_guard guard(shared->lock);
            // True for a smaller picture as well as a larger one, and for the first sample, when
            // the stored size is still empty.
            const bool grew = shared->size != size;
            shared->size = size;
            // Replaces a frame that has not been fetched yet, so the newest one is shown. An
            // invalid frame leaves the waiting one in place.
            if (frame.isValid()) shared->latest = std::move(frame);
            // A call is posted if none is waiting and there is a frame or a new size to tell. With
            // no sink and an unchanged size nothing is posted, so hidden playback does not wake
            // the UI thread.
            if (!shared->posted && (grew || shared->latest.isValid())) post = shared->posted = true;
        }
        if (post) {
            // Held weakly, so a queued call does not keep the frame data alive after the viewer
            // has gone.
            std::weak_ptr<Shared> weak = shared;
            shared->bridge->post([weak] {
                if (auto s = weak.lock(); s && s->owner) s->owner->takeFrame();
            });
        }
    }

    Peer _peer;
    std::shared_ptr<Shared> _shared;
    QPointer<QVideoSink> _sink;
    // The size last announced through frameSizeChanged(), used on the UI thread alone and
    // therefore kept outside `Shared`.
    QSize _shownSize;
    RtcSession::State _state = RtcSession::State::New;

public:
    // Must be called right after construction, before the event loop runs again. A posted call
    // that finds no owner does not reach takeFrame(), so `posted` would stay set and no later
    // frame would be announced.
    void adopt() { _shared->owner = this; }
};

} // namespace

// Named apart from gst_rtc.h's: those are the app's, which open this module.
namespace {

QStringList hostMissing() {
    // Some of these are not created by name in this module: webrtcbin builds its ICE, DTLS and
    // SCTP parts from them. Checking them here shows the lack before a share starts instead of
    // during the connection.
    return missing({"webrtcbin", "nicesrc", "dtlssrtpenc", "sctpenc", "ximagesrc", "videoconvert", "videoscale", "videorate",
                    "queue", "openh264enc", "h264parse", "rtph264pay"});
}

QStringList viewerMissing() {
    // The list differs from the host's where the direction does: the receiving halves of DTLS and
    // SCTP, and a depayloader and decoder in place of capture and encoder.
    return missing({"webrtcbin", "nicesrc", "dtlssrtpdec", "sctpdec", "rtph264depay", "h264parse", "avdec_h264", "videoconvert", "appsink"});
}

RtcSessionFactory makeHostFactory(QByteArray display) {
    // An empty factory tells the caller that hosting is not possible here. The check is made once,
    // when the factory is made, and not again for each session.
    if (!hostMissing().isEmpty()) return {};
    return [display](const RtcSession::Options &options) -> std::unique_ptr<RtcSession> {
        // The session's constructor throws on a missing element, a failed link or a capture that
        // will not start; callers of the factory see that as a null session and the reason in the
        // log.
        try {
            return std::make_unique<GstHostSession>(options, display);
        } catch (const std::exception &e) {
            qWarning().noquote() << kTag << "the share did not start:" << e.what();
            return nullptr;
        }
    };
}

RtcViewerFactory makeViewerFactory() {
    if (!viewerMissing().isEmpty()) return {};
    return [](const Json &iceServers) -> std::unique_ptr<RtcViewer> {
        try {
            auto viewer = std::make_unique<GstViewerSession>(iceServers);
            // The session becomes the owner in `Shared` here, before any posted call can run,
            // since those wait for the event loop of this same thread.
            viewer->adopt();
            return viewer;
        } catch (const std::exception &e) {
            qWarning().noquote() << kTag << "the viewer did not start:" << e.what();
            return nullptr;
        }
    };
}

} // namespace

} // namespace qh::gst_rtc

// C linkage keeps the name unmangled, so the app can look it up by that name after opening the
// module. The table is a static: the caller does not free it, and it is valid while the module
// stays loaded.
extern "C" Q_DECL_EXPORT const qh::gst_rtc::Engine *qh_gst_rtc_engine() {
    using namespace qh::gst_rtc;
    // The functions are given by position, so their order has to match the members of Engine.
    // Filling the table starts nothing; GStreamer is initialised by the first call that checks for
    // elements.
    static const Engine engine{hostMissing, viewerMissing, makeHostFactory, makeViewerFactory};
    return &engine;
}
