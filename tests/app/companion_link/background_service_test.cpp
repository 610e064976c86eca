/*
 * Runs the background link service against a fake central, a recording notifier and a hand-moved
 * clock, then reads back what it stored. The fixture installs the fakes through static setters, a
 * test picks a device or starts the service, and advancing the clock lets its timed passes scan
 * and connect. Values pushed with notify() then travel through the listeners into preferences and
 * files, where the tests look for them. Settings a test needs, such as a full item list or a
 * stored UUID, are written before the link starts. The last test installs neither fake.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <memory>

#include "app/companion_link/background_service.h"
#include "clock_support.h"
#include "fake_bluetooth_central.h"
#include "message_capture.h"
#include "platform/json.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "temp_home.h"

using namespace std::chrono_literals;
using qh::BackgroundService;
using qh::BleCharacteristic;
using qh::BleService;
using qh::Json;
using qh::platform::prefs::Prefs;
using qh::test::runWithClock;

namespace {

const QString kDevice = QStringLiteral("AA:BB");
// Upper case on the wire: matching is by lower-cased containment.
const QString kMain = BackgroundService::defaultCharacteristicUuid.toUpper();
const QString kFile = QStringLiteral("cafe0001-0000-1000-8000-00805f9b34fb");

// Puts n in front of the body as four bytes, least significant first, so 11 becomes 0B 00 00 00.
// The length is passed apart from the body so that a test can announce more bytes than it sends.
QByteArray bleFrame(quint32 n, const QByteArray &body) {
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    return bytes + body;
}

// The marker text keeps a file that was not written apart from one that was written empty.
QString readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("<missing>");
}

// Matches on the start of a line because the rest of it varies, for example with a chunk's size or
// content.
int countStartingWith(const QStringList &lines, const QString &prefix) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); }));
}

class BackgroundServiceTest : public ::testing::Test {
protected:
    // The setters are static, so every test replaces what the one before it installed. The 2a19
    // characteristic has both flags false and stands for one the service must leave alone.
    BackgroundServiceTest() {
        BackgroundService::setBluetoothCentral(central);
        BackgroundService::setNotifier(notifier);
        BackgroundService::setDocumentsFolder(documents);
        auto &device = central->devices[kDevice];
        device.name = QStringLiteral("ESP32");
        device.services = {
            BleService{BackgroundService::defaultServiceUuid.toUpper(),
                       {BleCharacteristic{kMain, true, false}, BleCharacteristic{kFile, true, false}}},
            BleService{QStringLiteral("180f"), {BleCharacteristic{QStringLiteral("2a19"), false, false}}},
        };
    }

    // The person picked the device: the link starts and its first pass runs to its end.
    void startLink() {
        runWithClock(clock.clock, BackgroundService::setDeviceToConnect(kDevice, QStringLiteral("Kitchen")));
        // Two seconds cover the whole pass: the connection attempt begins half a second in, and
        // the fake answers it at once.
        clock->advance(2s);
    }
    // The fallback differs from every state the tests expect, so a state that was not written
    // shows up as a failure.
    QString serviceState() const { return prefs.getString("bg_service_state", "<none>"); }
    QStringList deviceData() const { return prefs.getStringList("device_data", {}); }
    static Json parse(const QString &text) { return Json::parse(text.toStdString()); }

    // Members are built in declaration order, so the manual clock is in place before the fakes and
    // is removed after them.
    qh::platform::ScopedManualClock clock;
    std::shared_ptr<qh::test::FakeBluetoothCentral> central = std::make_shared<qh::test::FakeBluetoothCentral>();
    std::shared_ptr<qh::test::RecordingNotifier> notifier = std::make_shared<qh::test::RecordingNotifier>();
    QString documents = qh::test::TempHome::current()->path() + "/Documents";
    Prefs &prefs = Prefs::instance();
};

TEST_F(BackgroundServiceTest, ConnectsToTheStoredDeviceAndListensToEachCharacteristicOnce) {
    startLink();
    EXPECT_TRUE(BackgroundService::isRunning());
    EXPECT_EQ(serviceState(), "CONNECTED");
    EXPECT_EQ(central->connects, 1);
    EXPECT_FALSE(central->scanning);
    // The main characteristic also notifies, yet the general pass must not take it again.
    EXPECT_EQ(central->enabled[kMain], 1);
    EXPECT_EQ(central->listenerCount(kMain), 1);
    EXPECT_EQ(central->listenerCount(kFile), 1);
    // count() looks without inserting, so zero means that enableNotifications was not called for
    // this UUID.
    EXPECT_EQ(central->enabled.count("2a19"), 0u);
    EXPECT_EQ(prefs.getString("bg_characteristic_AA:BB_" + kMain, ""), kMain);
    EXPECT_EQ(prefs.getString("bg_characteristic_AA:BB_" + kFile, ""), kFile);
    EXPECT_EQ(prefs.getString("bg_characteristic_AA:BB_indicatorChar", ""), "true");

    ASSERT_EQ(notifier->initialized, 1);
    // Stops the test here when the number is wrong, since the lines below index into the list.
    ASSERT_EQ(notifier->shown.size(), 2u);
    EXPECT_EQ(notifier->shown[0].id, 888);
    EXPECT_EQ(notifier->shown[0].title, "Quarnhold Active Connection");
    EXPECT_EQ(notifier->shown[0].body, "Maintaining device connection in background");
    EXPECT_EQ(notifier->shown[1].title, "Quarnhold Device Connection");
    // The stored name is added when the text lacks it.
    EXPECT_EQ(notifier->shown[1].body, "Connected to ESP32 device ESP32 Kitchen");
}

TEST_F(BackgroundServiceTest, JsonSplitOverThreeNotificationsIsRecordedOnceAfterTheThird) {
    QStringList old;
    // Fills the list to its limit, from old0 upwards, so that storing one more item has to push
    // one out.
    for (int i = 0; i < BackgroundService::maxStoredItems; ++i) old << QStringLiteral(R"({"id":"old%1"})").arg(i);
    prefs.setStringList("device_data", old);
    startLink();
    qh::test::MessageCapture log;

    central->notify(kDevice, kMain, R"({"temp":)");
    central->notify(kDevice, kMain, R"( 21.5, "unit")");
    // Two chunks leave the outer brace open, so the stored list must still be the one written
    // above.
    EXPECT_EQ(deviceData(), old);
    central->notify(kDevice, kMain, R"(: "C"})");

    const QStringList items = deviceData();
    ASSERT_EQ(items.size(), BackgroundService::maxStoredItems);  // the oldest item made room
    EXPECT_EQ(items.first(), R"({"id":"old1"})");
    // The manual clock has not moved since the last chunk, so this is the very time the service
    // put into the item.
    const auto now = clock->now();
    Json expected = Json::object();
    expected["id"] = "AA:BB_" + std::to_string(now.millis());
    expected["deviceId"] = "AA:BB";
    expected["deviceName"] = "ESP32";
    expected["type"] = "json";
    // The data is the parsed object written out again, not the received text: the blanks after the
    // colons and the comma are gone.
    expected["data"] = R"({"temp":21.5,"unit":"C"})";
    expected["timestamp"] = qh::platform::text::isoLocal(now).toStdString();
    // Comparing the whole text also catches a field too many, which checks of single fields would
    // miss.
    EXPECT_EQ(parse(items.last()).dump(), expected.dump());

    EXPECT_EQ(countStartingWith(log.texts(), "BACKGROUND: Received partial JSON chunk ("), 2);
    EXPECT_EQ(countStartingWith(log.texts(), "BACKGROUND: COMPLETE JSON RECEIVED: "), 1);
    EXPECT_EQ(serviceState(), "RECEIVING");
    EXPECT_EQ(notifier->shown.back().body, "Received data packet from ESP32 Kitchen");
}

TEST_F(BackgroundServiceTest, FramedFileIsWrittenAtNPlusFourBytesAndBytesBeyondItStartTheNextFile) {
    startLink();
    // The length counts the type byte and ten digits, making 15 bytes with the header. The literal
    // is split because a hex escape would swallow the digits after it.
    const QByteArray audio = bleFrame(11, "\x02" "0123456789");
    const QByteArray image = bleFrame(3, "\x03" "jp");
    const QString bufferKey = "bg_data_buffer_AA:BB_" + kFile;

    // This is one byte short of the frame, so the bytes must wait in preferences, stored as
    // base64, and no item may appear.
    central->notify(kDevice, kFile, audio.left(14));
    EXPECT_EQ(QByteArray::fromBase64(prefs.getString(bufferKey, "").toLatin1()), audio.left(14));
    EXPECT_TRUE(deviceData().isEmpty());

    // Carries the last audio byte and three of the four length bytes of the image, so the next
    // frame's size cannot be read yet.
    central->notify(kDevice, kFile, audio.mid(14) + image.left(3));
    ASSERT_EQ(deviceData().size(), 1);
    const Json item = parse(deviceData().first());
    // The time stands still through both frames, so the two files share this stamp and differ by
    // folder and extension.
    const QString stamp = QString::number(clock->now().millis());
    EXPECT_EQ(item["type"], "audio");
    EXPECT_EQ(item["id"], ("AA:BB_" + stamp).toStdString());
    const QString audioPath = documents + "/device_data/audio/AA:BB_" + stamp + ".mp3";
    EXPECT_EQ(item["filePath"], audioPath.toStdString());
    // The length and the type byte are stripped; the file holds the payload alone.
    EXPECT_EQ(readFile(audioPath), "0123456789");
    EXPECT_EQ(QByteArray::fromBase64(prefs.getString(bufferKey, "").toLatin1()), image.left(3));
    EXPECT_EQ(serviceState(), "CONNECTED");

    central->notify(kDevice, kFile, image.mid(3));
    ASSERT_EQ(deviceData().size(), 2);
    EXPECT_EQ(readFile(documents + "/device_data/image/AA:BB_" + stamp + ".jpg"), "jp");
    // An emptied buffer has its key removed rather than kept with an empty value.
    EXPECT_FALSE(prefs.containsKey(bufferKey));

    // A header claiming more than a frame may hold is dropped instead of buffered for ever.
    central->notify(kDevice, kFile, bleFrame(0xFFFFFFF0, "\x02" "x"));
    EXPECT_FALSE(prefs.containsKey(bufferKey));
}

TEST_F(BackgroundServiceTest, AStoredCharacteristicUuidIsAlsoAMainJsonCharacteristic) {
    prefs.setString("bg_esp_characteristic_uuid", kFile.toUpper());
    startLink();
    EXPECT_EQ(central->enabled[kFile], 1);
    EXPECT_EQ(central->listenerCount(kFile), 1);
    // A bare object without a length header: it is recorded because the stored UUID, compared
    // without regard to case, makes this a JSON characteristic.
    central->notify(kDevice, kFile, R"({"a":1})");
    ASSERT_EQ(deviceData().size(), 1);
    EXPECT_EQ(parse(deviceData().first())["data"], R"({"a":1})");
    EXPECT_FALSE(prefs.containsKey("bg_data_buffer_AA:BB_" + kFile));
}

TEST_F(BackgroundServiceTest, PassesRunEveryFiveSecondsOnlyWithAStoredDeviceUntilStopped) {
    // The scan now finds nothing, so a pass ends as DISCONNECTED and the count of scans shows how
    // many passes ran.
    central->devices[kDevice].advertising = false;
    runWithClock(clock.clock, BackgroundService::startService());
    clock->advance(6s);
    EXPECT_EQ(central->scans, 0);  // nothing stored: no pass does anything
    EXPECT_FALSE(prefs.containsKey("bg_service_state"));

    runWithClock(clock.clock, BackgroundService::setDeviceToConnect(kDevice, "Kitchen"));
    // Picking a device starts a pass at once instead of waiting for the next five-second turn.
    clock->advance(1s);
    EXPECT_EQ(central->scans, 1);
    EXPECT_EQ(serviceState(), "DISCONNECTED");
    clock->advance(5s);
    EXPECT_EQ(central->scans, 2);

    runWithClock(clock.clock, BackgroundService::stopService());
    EXPECT_FALSE(BackgroundService::isRunning());
    EXPECT_EQ(notifier->cancelled, std::vector<int>{888});
    // Thirty seconds would hold six more passes if the timer were still alive.
    clock->advance(30s);
    EXPECT_EQ(central->scans, 2);
}

TEST_F(BackgroundServiceTest, AHangingConnectionHoldsOffOtherPassesUntilItsTwentySecondLimit) {
    central->devices[kDevice].connectHangs = true;
    qh::test::MessageCapture log;
    startLink();
    clock->advance(17s);  // 19 s in: the passes due at 5, 10 and 15 s found one running
    EXPECT_EQ(central->scans, 1);
    EXPECT_EQ(central->connects, 1);
    EXPECT_EQ(serviceState(), "Connecting");

    clock->advance(2s);  // the attempt started at 0.5 s ends at 20.5 s
    EXPECT_EQ(serviceState(), "DISCONNECTED");
    EXPECT_TRUE(log.texts().contains("Connection attempt failed: timed out"));
    // Moves from 21 s to 26 s. The turn at 20 s still found the attempt running, so the second
    // scan belongs to the one at 25 s.
    clock->advance(5s);
    EXPECT_EQ(central->scans, 2);
}

TEST_F(BackgroundServiceTest, AnAlreadyConnectedDeviceIsSetUpWithoutScanningAndOnlyOnce) {
    central->devices[kDevice].connected = true;
    // Writes the device straight into preferences, as if it had been picked in an earlier run, so
    // that startService() has to find it there.
    prefs.setString("bg_device_id", kDevice);
    prefs.setString("bg_device_name", "Kitchen");
    qh::test::MessageCapture log;
    runWithClock(clock.clock, BackgroundService::startService());
    clock->advance(1s);
    EXPECT_EQ(central->scans, 0);
    EXPECT_EQ(serviceState(), "CONNECTED");
    EXPECT_EQ(central->listenerCount(kMain), 1);

    // Another pass meets the same connected device. A second listener would make every value
    // arrive twice and be recorded twice.
    clock->advance(5s);
    EXPECT_EQ(central->listenerCount(kMain), 1);
    EXPECT_TRUE(log.texts().contains("Device already has characteristic listeners set up"));
}

TEST(BackgroundServiceOnThisComputer, FirstStartEndsAtTheNotificationSetUpAndNoDeviceIsEverFound) {
    qh::platform::ScopedManualClock clock;
    EXPECT_THROW(runWithClock(clock.clock, BackgroundService::setDeviceToConnect("AA:BB", "Pendant")),
                 std::invalid_argument);
    EXPECT_FALSE(BackgroundService::isRunning());

    // The handle was kept before the set-up failed, so the next start goes on.
    runWithClock(clock.clock, BackgroundService::startService());
    EXPECT_TRUE(BackgroundService::isRunning());
    clock->advance(1s);
    EXPECT_EQ(Prefs::instance().getString("bg_service_state", ""), "DISCONNECTED");
    EXPECT_TRUE(Prefs::instance().getStringList("device_data", {}).isEmpty());
    // The running state is static, so the service is stopped before the clock it was started on
    // goes away.
    runWithClock(clock.clock, BackgroundService::stopService());
}

} // namespace
