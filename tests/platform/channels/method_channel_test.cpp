/*
 * Sends calls through a MethodChannel and a Messenger in one process and checks what the handler
 * sees and what the caller gets back. A call is encoded to bytes, delivered from the event loop to
 * the handler registered under the channel's name, and answered through a MethodResult whose bytes
 * are decoded for the caller. Most tests use the fixture's `call`, which blocks until the answer
 * or its exception arrives; the corrupt-bytes tests go below the channel to feed raw bytes to
 * either side. The Messenger tests cover lifetime, the current instance and paired ends.
 */
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborValue>
#include <QDateTime>
#include <QUrl>
#include <limits>

#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/method_codec.h"
#include "run_task.h"

using namespace qh::platform::channels;
using qh::test::drainEvents;
using qh::test::runTask;

namespace {

// A typed text form of a value, so that 2 and 2.0 or [] and {} never compare equal.
QString describe(const QVariant &v) {
    // A QVariant holding nullptr is valid, so it would not print as "null" here. The nullptr row
    // therefore also shows that it arrives as an invalid QVariant.
    if (!v.isValid()) return QStringLiteral("null");
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // A plain int falls to the default branch, where its type name gives the same form, "int:2",
    // so the two widths compare equal.
    case QMetaType::LongLong: return QStringLiteral("int:") + QString::number(v.toLongLong());
    // Seventeen significant digits tell any two doubles apart: 0.1 prints as 0.10000000000000001.
    // A whole 2.0 prints as "2", and only the prefix separates it from an integer.
    case QMetaType::Double: return QStringLiteral("double:") + QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QString: return QStringLiteral("str:\"") + v.toString() + QLatin1Char('"');
    case QMetaType::QByteArray: return QStringLiteral("bytes:") + QString::fromLatin1(v.toByteArray().toHex());
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant &item : v.toList()) items << describe(item);
        return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        QStringList items;
        // One named copy, so that both iterators belong to the same map. QVariantMap is sorted by
        // key, which makes the text independent of insertion order.
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) items << it.key() + QLatin1Char('=') + describe(it.value());
        return QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    default: return QString::fromLatin1(v.typeName()) + QLatin1Char(':') + v.toString();
    }
}

QByteArray cbor(const QCborValue &v) { return v.toCbor(); }

class MethodChannelTest : public ::testing::Test {
protected:
    // Declared before the channel that is built on it, so it is created first and destroyed last.
    Messenger messenger;
    MethodChannel channel{QStringLiteral("test/channel"), messenger};

    // Runs the event loop until the answer is in. A failed call throws from here, which the
    // EXPECT_THROW checks rely on.
    QVariant call(const QString &method, const QVariant &args = {}) { return runTask(channel.invokeMethod(method, args)); }

    // Sends raw bytes and hands back the raw answer (nullopt: no handler).
    std::optional<QByteArray> sendRaw(const QString &name, const QByteArray &bytes) {
        // Two layers: the outer optional says whether the reply callback has run, the inner one
        // whether a handler answered.
        std::optional<std::optional<QByteArray>> got;
        messenger.send(name, bytes, [&](std::optional<QByteArray> a) { got = std::move(a); });
        EXPECT_TRUE(qh::test::waitUntil([&] { return got.has_value(); }));
        // If no reply came in time the result also reads as nullopt, but the expectation above has
        // already failed the test.
        return got.value_or(std::nullopt);
    }
};

} // namespace

TEST_F(MethodChannelTest, ValuesKeepTheirKindBothWays) {
    QString seenMethod;
    QVariant seenArgs;
    // Echoes the arguments, so one call takes a value through the call encoding and then through
    // the answer encoding.
    channel.setMethodCallHandler([&](const QString &method, const QVariant &args, MethodResult result) {
        seenMethod = method;
        seenArgs = args;
        result.success(args);
    });
    // Has to be passed with its length 3: read as a C string it would end at the leading NUL.
    const char raw[] = {'\0', '\x01', '\xff'};
    QVariantHash hash{{QStringLiteral("h"), 1}};
    // `arrives` is the form expected on both sides. It differs in kind from what was sent in some
    // rows: a hash arrives as a map and a string list as a plain list.
    const struct {
        const char *name;
        QVariant sent;
        QString arrives;
    } cases[] = {
        {"invalid is null", QVariant(), "null"},
        {"nullptr is null", QVariant::fromValue(nullptr), "null"},
        {"bool", true, "true"},
        {"int", 2, "int:2"},
        {"double that looks whole", 2.0, "double:2"},
        {"double", 0.1, "double:0.10000000000000001"},
        {"int64 max", std::numeric_limits<qlonglong>::max(), "int:9223372036854775807"},
        {"int64 min", std::numeric_limits<qlonglong>::min(), "int:-9223372036854775808"},
        {"empty string", QString(""), "str:\"\""},
        {"text beyond Latin-1", QStringLiteral("h\u00e9 \u2713 \U0001D11E"), "str:\"h\u00e9 \u2713 \U0001D11E\""},
        {"bytes with NUL", QByteArray(raw, 3), "bytes:0001ff"},
        {"empty list", QVariantList{}, "[]"},
        {"empty map", QVariantMap{}, "{}"},
        {"mixed list", QVariantList{1, 1.5, QStringLiteral("x"), QVariant(), QVariantList{false}},
         "[int:1,double:1.5,str:\"x\",null,[false]]"},
        {"nested map", QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QVariantMap{{QStringLiteral("c"), QVariantList{2.0}}}}, {QStringLiteral("n"), QVariant()}},
         "{a=int:1,b={c=[double:2]},n=null}"},
        {"string list", QStringList{QStringLiteral("p"), QStringLiteral("q")}, "[str:\"p\",str:\"q\"]"},
        {"hash", hash, "{h=int:1}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant answer = call(QStringLiteral("echo"), c.sent);
        EXPECT_EQ(seenMethod, QStringLiteral("echo"));
        // Checked apart from the answer, so a failure tells which direction changed the value.
        EXPECT_EQ(describe(seenArgs), c.arrives);
        EXPECT_EQ(describe(answer), c.arrives);
    }
}

TEST_F(MethodChannelTest, TaggedQtValuesSurvive) {
    channel.setMethodCallHandler([](const QString &, const QVariant &args, MethodResult result) { result.success(args); });
    // The odd 123 ms would be lost if the time were cut to whole seconds on the way.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'780'000'000'123, Qt::UTC);
    const QUrl url(QStringLiteral("https://example.org/a?b=c"));
    EXPECT_EQ(call(QStringLiteral("m"), when).toDateTime(), when);
    EXPECT_EQ(call(QStringLiteral("m"), url).toUrl(), url);
}

TEST_F(MethodChannelTest, ErrorAnswerCarriesCodeMessageAndDetails) {
    channel.setMethodCallHandler([](const QString &method, const QVariant &, MethodResult result) {
        if (method == QStringLiteral("withDetails"))
            result.error(QStringLiteral("login_item"), QStringLiteral("Open at Login failed"),
                         QVariantMap{{QStringLiteral("n"), 3}, {QStringLiteral("x"), 3.0}});
        else
            result.error(QStringLiteral("bad_args"), QStringLiteral("setDarkMode expects a bool"));
    });
    try {
        call(QStringLiteral("withDetails"));
        // FAIL returns from the test and throws nothing, so the catch below cannot swallow it.
        FAIL() << "no exception";
    } catch (const ChannelException &e) {
        EXPECT_EQ(e.code(), QStringLiteral("login_item"));
        EXPECT_EQ(e.message(), QStringLiteral("Open at Login failed"));
        // Details keep their kinds as arguments do: the integer 3 and the double 3.0 stay apart.
        EXPECT_EQ(describe(e.details()), QStringLiteral("{n=int:3,x=double:3}"));
        EXPECT_EQ(e.channel(), QStringLiteral("test/channel"));
        EXPECT_EQ(e.method(), QStringLiteral("withDetails"));
    }
    try {
        call(QStringLiteral("plain"));
        FAIL() << "no exception";
    } catch (const ChannelException &e) {
        EXPECT_EQ(e.code(), QStringLiteral("bad_args"));
        EXPECT_EQ(e.message(), QStringLiteral("setDarkMode expects a bool"));
        // An error sent without details gives an invalid QVariant, not an empty map or text.
        EXPECT_FALSE(e.details().isValid());
    }
}

// Callers tell the three failures apart by type, and none is caught as another.
TEST_F(MethodChannelTest, NotImplementedMissingPluginAndErrorAreDistinct) {
    channel.setMethodCallHandler([](const QString &method, const QVariant &, MethodResult result) {
        if (method == QStringLiteral("fail")) result.error(QStringLiteral("e"));
        else result.notImplemented();
    });
    EXPECT_THROW(call(QStringLiteral("unknown")), NotImplementedException);
    EXPECT_THROW(call(QStringLiteral("fail")), ChannelException);

    MethodChannel other(QStringLiteral("test/nobody"), messenger);
    try {
        // Nothing was registered under this name, so the exception has to name the channel and
        // method the caller tried.
        runTask(other.invokeMethod(QStringLiteral("status")));
        FAIL() << "no exception";
    } catch (const MissingPluginException &e) {
        EXPECT_EQ(e.channel(), QStringLiteral("test/nobody"));
        EXPECT_EQ(e.method(), QStringLiteral("status"));
    }

    // An empty handler removes the registration. The method that was "not implemented" a moment
    // ago now finds no handler at all.
    channel.setMethodCallHandler({});
    EXPECT_FALSE(messenger.hasMessageHandler(channel.name()));
    EXPECT_THROW(call(QStringLiteral("unknown")), MissingPluginException);
}

TEST_F(MethodChannelTest, DroppedOrThrowingHandlersStillAnswer) {
    // Holds a copy of the result beyond the handler's return. Copies stand for one pending answer,
    // which is given up only when the last of them goes.
    std::optional<MethodResult> kept;
    channel.setMethodCallHandler([&](const QString &method, const QVariant &, MethodResult result) {
        if (method == QStringLiteral("drop")) return;
        if (method == QStringLiteral("keepThenDrop")) { kept = result; return; }
        // The answer is given before the throw, so the caller gets 7 and the exception must not
        // replace it.
        if (method == QStringLiteral("answerThenThrow")) { result.success(7); throw std::runtime_error("late"); }
        throw std::runtime_error("boom");
    });
    EXPECT_THROW(call(QStringLiteral("drop")), NotImplementedException);

    auto task = channel.invokeMethod(QStringLiteral("keepThenDrop"));
    ASSERT_TRUE(qh::test::waitUntil([&] { return kept.has_value(); }));
    // Gives a premature answer the chance to arrive; without this the check below could pass
    // merely because no event had run.
    drainEvents();
    EXPECT_FALSE(task.isReady()) << "a result still held must not answer";
    // Drops the last copy, which must answer "not implemented" so that the caller does not wait
    // forever.
    kept.reset();
    EXPECT_THROW(runTask(std::move(task)), NotImplementedException);

    EXPECT_EQ(call(QStringLiteral("answerThenThrow")).toInt(), 7);
    try {
        call(QStringLiteral("throw"));
        FAIL() << "no exception";
    } catch (const ChannelException &e) {
        EXPECT_EQ(e.code(), codes::HandlerFailed);
        // The text of the handler's exception travels to the caller as the message, under the code
        // HandlerFailed.
        EXPECT_EQ(e.message(), QStringLiteral("boom"));
    }
}

TEST_F(MethodChannelTest, OnlyTheFirstAnswerCounts) {
    bool answeredAfterFirst = false;
    channel.setMethodCallHandler([&](const QString &, const QVariant &, MethodResult result) {
        result.success(1);
        answeredAfterFirst = result.isAnswered();
        result.error(QStringLiteral("e"), QStringLiteral("second"));
        result.notImplemented();
    });
    // Static because qInstallMessageHandler takes a plain function pointer: the lambda may not
    // capture, yet it can use a static. A static also keeps its content when the test is repeated
    // in one process, hence the clear.
    static QStringList logged;
    logged.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) { logged << msg; });
    const QVariant answer = call(QStringLiteral("m"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(describe(answer), QStringLiteral("int:1"));
    EXPECT_TRUE(answeredAfterFirst);
    // Two lines, one for the error and one for the "not implemented" that followed the success.
    EXPECT_EQ(logged.filter(QStringLiteral("second answer to test/channel.m ignored")).size(), 2) << logged.join('\n').toStdString();
}

TEST_F(MethodChannelTest, CallsAndAnswersArriveFromTheEventLoop) {
    bool handled = false;
    bool resumed = false;
    bool resumedInsideHandler = false;
    channel.setMethodCallHandler([&](const QString &, const QVariant &, MethodResult result) {
        handled = true;
        result.success(5);
        // Read right after success(): if answering resumed the caller on the spot, `resumed` would
        // already be true here.
        resumedInsideHandler = resumed;
    });
    auto caller = [&]() -> QCoro::Task<int> {
        const QVariant v = co_await channel.invokeMethod(QStringLiteral("m"));
        resumed = true;
        co_return v.toInt();
    };
    auto task = caller();
    // The coroutine has run up to its co_await by now, so invokeMethod has been called. The
    // handler must still wait for the event loop.
    EXPECT_FALSE(handled) << "the handler ran inside invokeMethod";
    EXPECT_EQ(runTask(std::move(task)), 5);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(resumedInsideHandler) << "the caller resumed inside the handler's call";
}

TEST_F(MethodChannelTest, LateAnswerReachesTheCaller) {
    std::optional<MethodResult> pending;
    channel.setMethodCallHandler([&](const QString &, const QVariant &args, MethodResult result) { pending = result; });
    auto task = channel.invokeMethod(QStringLiteral("slow"));
    ASSERT_TRUE(qh::test::waitUntil([&] { return pending.has_value(); }));
    // Lets pending events run, so that the task is seen waiting for the answer and not for a
    // delivery.
    drainEvents();
    EXPECT_FALSE(task.isReady());
    pending->success(QStringLiteral("done"));
    // The answer was given before this release, so dropping the result no longer counts as "not
    // implemented".
    pending.reset();
    EXPECT_EQ(runTask(std::move(task)).toString(), QStringLiteral("done"));
}

// Each side owns its copy: memory the sender changes after sending is not what the other
// side sees, in either direction.
TEST_F(MethodChannelTest, EachSideOwnsItsCopy) {
    // fromRawData does not copy: the QByteArray points into this buffer, and a later write shows
    // through wherever the bytes were not copied.
    char argBuffer[] = "abc";
    char answerBuffer[] = "xyz";
    QByteArray seen;
    channel.setMethodCallHandler([&](const QString &, const QVariant &args, MethodResult result) {
        seen = args.toMap().value(QStringLiteral("b")).toByteArray();
        result.success(QVariantList{QByteArray::fromRawData(answerBuffer, 3)});
        // Written after success(), so the caller sees "Xyz" unless the answer was encoded inside
        // that call.
        answerBuffer[0] = 'X';
    });
    auto task = channel.invokeMethod(QStringLiteral("m"),
                                     QVariantMap{{QStringLiteral("b"), QByteArray::fromRawData(argBuffer, 3)}});
    // Written while the call is still queued. The handler must nevertheless see "abc", so the
    // arguments have to be encoded within invokeMethod.
    argBuffer[0] = 'A';
    const QVariant answer = runTask(std::move(task));
    EXPECT_EQ(seen, QByteArray("abc"));
    EXPECT_EQ(answer.toList().value(0).toByteArray(), QByteArray("xyz"));
}

TEST_F(MethodChannelTest, CorruptCallBytesGetAnErrorAnswer) {
    bool handled = false;
    channel.setMethodCallHandler([&](const QString &, const QVariant &, MethodResult result) {
        handled = true;
        result.success();
    });
    // A valid call, from which the truncated and trailing-byte rows are made. It is sent unchanged
    // at the end.
    const QByteArray good = MethodCodec::encodeMethodCall(QStringLiteral("m"), QVariantList{1, 2});
    // The rows go from bytes that cannot be read to well-formed CBOR of the wrong shape. A call is
    // an array with the method as text, followed by its arguments.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not CBOR", QByteArray("\xff\xfe garbage", 10)},
        {"truncated", good.left(good.size() - 1)},
        {"trailing bytes", good + QByteArray(1, '\0')},
        {"not an array", cbor(QCborValue(5))},
        {"method not text", cbor(QCborArray{5, QCborValue(nullptr)})},
        {"arguments missing", cbor(QCborArray{QStringLiteral("m")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = sendRaw(channel.name(), c.bytes);
        // Corrupt bytes still get an answer: nullopt would mean that no handler exists, and would
        // mislead the caller.
        ASSERT_TRUE(answer.has_value());
        const auto reply = MethodCodec::decodeReply(*answer);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->kind, MethodCodec::ReplyKind::Error);
        EXPECT_EQ(reply->code, codes::BadEnvelope);
    }
    // Decoding fails before the handler is reached, so it must not have seen even one of the rows.
    EXPECT_FALSE(handled);
    // The channel still works after all that.
    EXPECT_TRUE(sendRaw(channel.name(), good).has_value());
    EXPECT_TRUE(handled);
}

TEST_F(MethodChannelTest, CorruptAnswerBytesThrowBadEnvelope) {
    const QByteArray good = MethodCodec::encodeSuccess(QVariantList{1, 2});
    // The rows show the form of an answer: an array that opens with an integer kind. 0 is followed
    // by one value, 1 by code, message and details, and 2 by nothing.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not CBOR", QByteArray("\xff\xfe", 2)},
        {"truncated", good.left(good.size() - 1)},
        {"trailing bytes", good + QByteArray(1, '\x01')},
        {"unknown kind", cbor(QCborArray{7})},
        {"kind not an integer", cbor(QCborArray{QStringLiteral("0"), 1})},
        {"success without value", cbor(QCborArray{0})},
        {"error code not text", cbor(QCborArray{1, 5, QStringLiteral("m"), QCborValue(nullptr)})},
        {"error too short", cbor(QCborArray{1, QStringLiteral("c")})},
        {"not implemented with extra", cbor(QCborArray{2, 1})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.bytes;
        // Registered on the messenger itself, so the prepared bytes reach the caller's decoder
        // without passing through MethodResult. A further registration under the same name
        // replaces the one before.
        messenger.setMessageHandler(channel.name(), [bytes](const QByteArray &, Messenger::Reply reply) { reply(bytes); });
        try {
            call(QStringLiteral("m"));
            // Unlike FAIL, this does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const ChannelException &e) {
            EXPECT_EQ(e.code(), codes::BadEnvelope);
        }
    }
    // A raw handler that drops its reply answers empty bytes, so the caller is not left waiting.
    messenger.setMessageHandler(channel.name(), [](const QByteArray &, Messenger::Reply) {});
    // Empty bytes are not a valid answer, so the dropped reply ends in the same kind of exception
    // as the "empty" row.
    EXPECT_THROW(call(QStringLiteral("m")), ChannelException);
}

TEST(Messenger, CallsOutliveTheMessengerSafely) {
    // Gone before the call was delivered: nobody handles it.
    auto first = std::make_unique<Messenger>();
    MethodChannel channel(QStringLiteral("test/gone"), *first);
    bool handled = false;
    channel.setMethodCallHandler([&](const QString &, const QVariant &, MethodResult result) { handled = true; });
    // Queued only: the event loop has not run, so the messenger goes before the handler can see
    // the call.
    auto undelivered = channel.invokeMethod(QStringLiteral("m"));
    first.reset();
    EXPECT_THROW(runTask(std::move(undelivered)), MissingPluginException);
    // The channel outlives its messenger, and a new call through it must fail in the same way as
    // one that was already under way.
    EXPECT_THROW(runTask(channel.invokeMethod(QStringLiteral("m"))), MissingPluginException);
    EXPECT_FALSE(handled);

    // Gone after delivery: the kept result still answers.
    auto second = std::make_unique<Messenger>();
    MethodChannel again(QStringLiteral("test/gone"), *second);
    std::optional<MethodResult> pending;
    again.setMethodCallHandler([&](const QString &, const QVariant &, MethodResult result) { pending = result; });
    auto task = again.invokeMethod(QStringLiteral("m"));
    ASSERT_TRUE(qh::test::waitUntil([&] { return pending.has_value(); }));
    // The kept result must reach the caller without the messenger, which no longer exists when
    // success() is called.
    second.reset();
    pending->success(9);
    EXPECT_EQ(runTask(std::move(task)).toInt(), 9);
}

TEST(Messenger, InstanceIsTheNewestMessengerAlive) {
    Messenger outer;
    EXPECT_EQ(&Messenger::instance(), &outer);
    {
        Messenger inner;
        // With no messenger given, the channel uses the current instance, which is `inner`. The
        // handler is stored in the messenger, so it stays after this temporary channel has gone.
        MethodChannel(QStringLiteral("test/scoped")).setMethodCallHandler([](const QString &, const QVariant &, MethodResult r) { r.success(); });
        EXPECT_TRUE(inner.hasMessageHandler(QStringLiteral("test/scoped")));
        EXPECT_FALSE(outer.hasMessageHandler(QStringLiteral("test/scoped")));
    }
    // Once the inner messenger is destroyed, the one that was there before is the instance again.
    EXPECT_EQ(&Messenger::instance(), &outer);
}

// The executable calls App the same way App calls the executable; a notification with no
// answer awaited reaches the handler, and one to a channel nobody handles is only logged.
TEST(Messenger, NotificationsWithoutAnAwaitedAnswer) {
    Messenger messenger;
    QVariantList received;
    MethodChannel(QStringLiteral("quarnhold/media_session"), messenger)
        .setMethodCallHandler([&](const QString &method, const QVariant &args, MethodResult result) {
            // Adds two entries per call, the method and then its arguments, so a size of 2 below
            // means one delivered notification.
            received << method << args;
            result.success();
        });
    MethodChannel native(QStringLiteral("quarnhold/media_session"), messenger);
    native.invokeMethodAndForget(QStringLiteral("command"), QVariantMap{{QStringLiteral("command"), QStringLiteral("seek")}, {QStringLiteral("positionMs"), 1500}});
    // Nobody handles this name and nobody awaits the answer, so no exception may come out of it
    // here or later.
    MethodChannel(QStringLiteral("quarnhold/app"), messenger).invokeMethodAndForget(QStringLiteral("reopen"));
    ASSERT_TRUE(qh::test::waitUntil([&] { return received.size() == 2; }));
    // Gives the unhandled notification time to be processed while the messenger is still alive.
    drainEvents();
    EXPECT_EQ(received[0].toString(), QStringLiteral("command"));
    EXPECT_EQ(describe(received[1]), QStringLiteral("{command=str:\"seek\",positionMs=int:1500}"));
}

// One channel name handled on both ends: each end's calls reach the other end's handler.
TEST(Messenger, PairedEndsHandleOneChannelNameEachForTheOther) {
    Messenger nativeEnd;
    Messenger appEnd;
    appEnd.pairWith(nativeEnd);
    const QString name = QStringLiteral("quarnhold/media_session");
    // Registered on one end to serve calls made on the other. The prefix in the answer tells which
    // end's handler ran.
    MethodChannel(name, nativeEnd).setMethodCallHandler([](const QString &method, const QVariant &, MethodResult r) {
        r.success(QStringLiteral("native:") + method);
    });
    MethodChannel(name, appEnd).setMethodCallHandler([](const QString &method, const QVariant &, MethodResult r) {
        r.success(QStringLiteral("app:") + method);
    });
    // The call is made on appEnd and answered by nativeEnd's handler, although appEnd has a
    // handler of its own under the same name.
    EXPECT_EQ(runTask(MethodChannel(name, appEnd).invokeMethod(QStringLiteral("enable"))).toString(), "native:enable");
    EXPECT_EQ(runTask(MethodChannel(name, nativeEnd).invokeMethod(QStringLiteral("command"))).toString(), "app:command");

    // An end that has gone takes its handlers with it.
    auto gone = std::make_unique<Messenger>();
    Messenger left;
    left.pairWith(*gone);
    MethodChannel(name, left).setMethodCallHandler([](const QString &, const QVariant &, MethodResult r) { r.success(); });
    gone.reset();
    // `left` still has its own handler for this name, but a call on a paired end does not fall
    // back to it when the other end has gone.
    EXPECT_THROW(runTask(MethodChannel(name, left).invokeMethod(QStringLiteral("enable"))), MissingPluginException);
}
