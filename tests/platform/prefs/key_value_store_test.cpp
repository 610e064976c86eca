/*
 * Runs the key-value stores against real SQLite files under a temporary home and checks the file
 * as well as the live object. Most tests write through one store, let it close at the end of a
 * block, then open a second store on the same path, so the values read back have to come from
 * disk. The failure tests lock, damage or block the file and compare the values in memory, the
 * sync state and the captured log lines. The last group works on the process-wide Prefs and KvBox
 * instances, which outlive a test unless they are reset, and opens them ahead in the background.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <limits>

#include "platform/prefs/key_value_store.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/open_ahead.h"
#include "platform/prefs/prefs.h"
#include "platform/sqlite/sqlite.h"
#include "temp_home.h"

using namespace qh::platform::prefs;
using qh::Json;

namespace {

// Collects every warning and debug line while alive.
class LogCapture {
public:
    // Qt has one message handler per process and takes a plain function, so the live object is
    // reached through a static pointer. That allows one capture at a time: destroying a nested one
    // would null the pointer while the outer one still expects messages. Captured lines are not
    // passed on to the previous handler.
    LogCapture() { _previous = qInstallMessageHandler(&LogCapture::handle); s_current = this; }
    ~LogCapture() { qInstallMessageHandler(_previous); s_current = nullptr; }
    QStringList lines;
    QStringList linesWith(const QString &needle) const { return lines.filter(needle); }
private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &msg) { s_current->lines.append(msg); }
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler _previous = nullptr;
};

// Needs a current TempHome. It only builds the path and creates nothing on disk.
QString storePath(const QString &name = QStringLiteral("store.sqlite")) {
    return qh::test::TempHome::current()->path() + QStringLiteral("/data/") + name;
}

// The trailing star also matches names that extend the file's own, such as a -wal log or a
// .corrupt- copy. The results are bare names, so a caller has to join them to the folder before
// opening one.
QStringList filesBeside(const QString &path) {
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + QStringLiteral("*")}, QDir::Files, QDir::Name);
}

} // namespace

TEST(KeyValueStore, EveryTypeSurvivesReopeningExactly) {
    const QString path = storePath();
    // The keys are out of alphabetical order, and 1 sits beside 1.0, so that a store that sorts
    // keys or merges number kinds changes the dumped text.
    const Json object = Json::parse(R"({"z":1,"a":1.0,"m":{"list":[true,null,"é"]}})");
    // The byte count is needed because of the embedded nul: without it the text would end there.
    // The emoji takes 4 bytes in UTF-8, which brings the total to 33.
    const QString text = QString::fromUtf8("emoji 😀, quote ', nul \0 inside", 33);
    {
        KeyValueStore s(path, "[test]");
        s.setBool("flag", true);
        s.setInt("big", std::numeric_limits<std::int64_t>::max());
        // The value is 9007199254740993; a trip through a double would round it to
        // 9007199254740992.
        s.setInt("odd", (std::int64_t(1) << 53) + 1);  // not representable as a double
        s.setDouble("whole", 3.0);
        s.setDouble("nan", std::numeric_limits<double>::quiet_NaN());
        s.setDouble("inf", -std::numeric_limits<double>::infinity());
        s.setString("text", text);
        // A null QString has to be stored as empty text. If it were treated as a missing key, the
        // later read would give an empty optional, which does not equal QString().
        s.setString("empty", QString());
        s.setStringList("list", {QStringLiteral("a"), QString(), QStringLiteral("ü")});
        s.setStringList("none", {});
        s.setJson("object", object);
        s.setJson("null", Json());
        // Asked before the block ends, so the writes must have reached the file without help from
        // the destructor.
        EXPECT_TRUE(s.isSynced());
    }
    KeyValueStore s(path, "[test]");
    EXPECT_EQ(s.getBool("flag"), true);
    EXPECT_EQ(s.getInt("big"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(s.getInt("odd"), (std::int64_t(1) << 53) + 1);
    EXPECT_EQ(s.typeOf("whole"), ValueType::Double) << "a whole double came back as an int";
    EXPECT_EQ(s.getDouble("whole"), 3.0);
    ASSERT_TRUE(s.getDouble("nan").has_value());
    // NaN does not equal itself, so a plain comparison would fail even on a correct value.
    EXPECT_TRUE(std::isnan(*s.getDouble("nan")));
    EXPECT_EQ(s.getDouble("inf"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.getString("text"), text);
    EXPECT_EQ(s.getString("empty"), QString());
    EXPECT_EQ(s.getStringList("list"), QStringList({"a", "", "ü"}));
    EXPECT_EQ(s.getStringList("none"), QStringList());
    ASSERT_TRUE(s.getJson("object").has_value());
    EXPECT_EQ(s.getJson("object")->dump(), object.dump()) << "key order or int/double kind changed";
    // A stored JSON null differs from an absent key: an empty optional would not compare equal to
    // Json().
    EXPECT_EQ(s.getJson("null"), Json());
    // The expected order is alphabetical, not the order of the writes above.
    EXPECT_EQ(s.keys(), QStringList({"big", "empty", "flag", "inf", "list", "nan", "none", "null", "object", "odd", "text", "whole"}));
}

TEST(KeyValueStore, ReadingAnotherTypeAnswersTheDefault) {
    KeyValueStore s(storePath(), "[test]");
    s.setInt("int", 3);
    s.setDouble("double", 3.0);
    s.setBool("bool", true);
    s.setString("string", "true");
    s.setStringList("list", {"x"});
    s.setJson("json", Json::parse(R"(["x"])"));

    // One row per key, one flag per getter. Each stored key answers to exactly one getter, and the
    // missing key to none.
    struct Case { const char *key; bool asBool; bool asInt; bool asDouble; bool asString; bool asList; bool asJson; };
    const Case cases[] = {
        {"int", false, true, false, false, false, false},
        {"double", false, false, true, false, false, false},
        {"bool", true, false, false, false, false, false},
        {"string", false, false, false, true, false, false},
        {"list", false, false, false, false, true, false},
        {"json", false, false, false, false, false, true},
        {"missing", false, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(s.getBool(c.key).has_value(), c.asBool);
        EXPECT_EQ(s.getInt(c.key).has_value(), c.asInt);
        EXPECT_EQ(s.getDouble(c.key).has_value(), c.asDouble);
        EXPECT_EQ(s.getString(c.key).has_value(), c.asString);
        EXPECT_EQ(s.getStringList(c.key).has_value(), c.asList);
        EXPECT_EQ(s.getJson(c.key).has_value(), c.asJson);
        EXPECT_EQ(s.containsKey(c.key), QLatin1String(c.key) != QLatin1String("missing"));
    }
    EXPECT_EQ(s.getDouble("int", -1.0), -1.0) << "an int must not read as a double";
    EXPECT_EQ(s.getInt("double", -1), -1) << "a double must not read as an int";
    // The stored text is "true", so a getter that parsed strings would return true here instead of
    // the fallback.
    EXPECT_FALSE(s.getBool("string", false));
    EXPECT_EQ(s.getStringList("json", {"fallback"}), QStringList({"fallback"}));

    // getAny hands out whatever is there, keeping int and double apart.
    EXPECT_EQ(s.getAny("int")->dump(), "3");
    EXPECT_EQ(s.getAny("double")->dump(), "3.0");
    EXPECT_EQ(s.getAny("list")->dump(), R"(["x"])");
    EXPECT_FALSE(s.getAny("missing").has_value());
}

TEST(KeyValueStore, OverwriteRemoveAndClearReachTheFile) {
    const QString path = storePath();
    {
        KeyValueStore s(path, "[test]");
        s.setInt("a", 1);
        // The same key changes from int to string, so the new value must replace both the old
        // value and its recorded type.
        s.setString("a", "now text");
        s.setInt("b", 2);
        s.setInt("c", 3);
        s.remove("b");
        s.remove("never-there");
    }
    {
        KeyValueStore s(path, "[test]");
        EXPECT_EQ(s.typeOf("a"), ValueType::String);
        EXPECT_EQ(s.getString("a"), "now text");
        EXPECT_EQ(s.keys(), QStringList({"a", "c"}));
        // Clearing a reopened store has to remove rows written by an earlier one; the third store
        // below then finds just the key set afterwards.
        s.clear();
        EXPECT_TRUE(s.keys().isEmpty());
        s.setBool("after", false);
    }
    KeyValueStore s(path, "[test]");
    EXPECT_EQ(s.keys(), QStringList({"after"}));
}

// A cleared store is a deleted person's data: none of it may stay in the file's free pages or
// in its write-ahead log, where anyone reading the bytes would find it.
TEST(KeyValueStore, ClearedTextIsNotLeftInTheFileOrItsLog) {
    const QString path = storePath();
    // The store stays open while the bytes are read, so the write-ahead log is examined in the
    // state a running program leaves it in.
    KeyValueStore s(path, "[test]");
    for (int i = 0; i < 50; ++i) s.setString(QStringLiteral("journal_%1").arg(i), QStringLiteral("dear diary quokkamarmalade %1").arg(i));
    s.clear();
    s.setString("left", "plain");
    QByteArray bytes;
    for (const QString &f : {path, path + "-wal"}) {
        QFile in(f);
        // The log may not exist, so a failed open is skipped. The check for empty bytes below
        // keeps the test from passing when nothing was read at all.
        if (in.open(QIODevice::ReadOnly)) bytes += in.readAll();
    }
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(bytes.indexOf("quokkamarmalade"), -1);
    EXPECT_EQ(s.getString("left"), "plain");
}

TEST(KeyValueStore, RefusedWriteIsLoggedKeptInMemoryAndRetried) {
    const QString path = storePath();
    LogCapture log;
    KeyValueStore s(path, "[test]");
    // This value reaches the file before the lock, so it shows up again after reopening if the
    // later clear is not carried out on disk.
    s.setInt("a", 1);
    {
        qh::platform::sqlite::Database other(path);
        other.exec("BEGIN EXCLUSIVE");  // another process holds the file
        s.setInt("a", 2);
        s.remove("gone");
        s.clear();
        s.setString("b", "kept");
        EXPECT_EQ(s.getString("b"), "kept");
        EXPECT_FALSE(s.getInt("a").has_value());
        EXPECT_FALSE(s.isSynced());
        // Four calls were refused: the set of a, the remove, the clear and the set of b. Removing
        // a key that does not exist still counts as a write.
        EXPECT_EQ(log.linesWith("[test] write failed").size(), 4);
        other.exec("ROLLBACK");
    }
    // The lock is gone, so the retry can succeed. The clear has to take effect before b is
    // written, or b would be lost with the rest.
    EXPECT_TRUE(s.flush());
    EXPECT_TRUE(s.isSynced());
    KeyValueStore reopened(path, "[test]");
    EXPECT_EQ(reopened.keys(), QStringList({"b"})) << "the clear made while the file was locked was lost";
    EXPECT_EQ(reopened.getString("b"), "kept");
}

TEST(KeyValueStore, DamagedFileIsMovedAsideAndAFreshStoreStarts) {
    struct Case {
        const char *name;
        // The callbacks return void because ASSERT macros leave the enclosing function with a bare
        // return. A failed ASSERT therefore ends the callback, not the whole test.
        std::function<void(const QString &)> damage;
    };
    const Case cases[] = {
        {"garbage", [](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(10000, 'x'));
         }},
        {"truncated", [](const QString &path) {
             {
                 KeyValueStore s(path, "[test]");
                 // 300 values of 600 characters make 180000 characters, enough to pass the size
                 // check below, so cutting the file in half removes real content. The inner block
                 // closes the store before the file is cut.
                 for (int i = 0; i < 300; ++i) s.setString(QStringLiteral("k%1").arg(i), QString(600, QChar('a' + i % 26)));
             }
             QFile f(path);
             ASSERT_GT(f.size(), 100000);
             ASSERT_TRUE(f.resize(f.size() / 2));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own file name, so a copy moved aside by one is not counted for the
        // other.
        const QString path = storePath(QString::fromLatin1(c.name) + QStringLiteral(".sqlite"));
        // QFile does not create missing folders, and the garbage case writes its file without a
        // store.
        QDir().mkpath(QFileInfo(path).absolutePath());
        c.damage(path);
        // Taken before a store touches the file, to be compared byte for byte with the copy moved
        // aside.
        const QByteArray damaged = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();

        LogCapture log;
        {
            KeyValueStore s(path, "[test]");
            EXPECT_TRUE(s.keys().isEmpty());
            s.setString("fresh", "yes");
            EXPECT_TRUE(s.isSynced());
        }
        // One line for the whole recovery: the write that follows must add no further message.
        EXPECT_EQ(log.linesWith("[test]").size(), 1) << log.lines.join('\n').toStdString();
        const QStringList aside = filesBeside(path).filter(".corrupt-");
        ASSERT_EQ(aside.size(), 1);
        QFile moved(QFileInfo(path).dir().filePath(aside.first()));
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_EQ(moved.readAll(), damaged) << "the damaged file was not kept as it was";

        KeyValueStore reopened(path, "[test]");
        EXPECT_EQ(reopened.getString("fresh"), "yes");
    }
}

TEST(KeyValueStore, UnopenablePathKeepsValuesInMemoryWithoutMovingAnything) {
    const QString path = storePath("folder.sqlite");
    ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file should be
    LogCapture log;
    KeyValueStore s(path, "[test]");
    s.setInt("n", 7);
    EXPECT_EQ(s.getInt("n"), 7);
    EXPECT_FALSE(s.isSynced());
    // Failing to open is reported once, and the value set afterwards is still served from memory.
    EXPECT_EQ(log.linesWith("[test] cannot open").size(), 1);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(filesBeside(path).filter(".corrupt-").isEmpty());
}

// The process-wide instances would otherwise stay open after a test and carry their values into
// the next one.
class ProcessStores : public ::testing::Test {
protected:
    void TearDown() override {
        Prefs::resetInstance();
        KvBox::resetInstance();
    }
};

TEST_F(ProcessStores, PrefsAndBoxAreSeparateFilesInTheAppDataFolder) {
    const QString appData = qh::test::TempHome::current()->appData();
    EXPECT_TRUE(Prefs::defaultPath().startsWith(appData + "/"));
    EXPECT_TRUE(KvBox::defaultPath().startsWith(appData + "/"));
    EXPECT_NE(Prefs::defaultPath(), KvBox::defaultPath());

    Prefs::instance().setInt("app_color_theme", 1);
    // The same key goes into both stores with different values, so a shared file or table would
    // show up as one overwriting the other.
    KvBox::instance().setInt("app_color_theme", 2);
    EXPECT_EQ(Prefs::instance().getInt("app_color_theme"), 1);
    EXPECT_EQ(KvBox::instance().getInt("app_color_theme"), 2);
    KvBox::instance().clear();
    EXPECT_EQ(Prefs::instance().getInt("app_color_theme"), 1) << "clearing the box reached the preferences";

    // Dropping the instance makes the next call open the file again, so the value has to come from
    // disk.
    Prefs::resetInstance();
    EXPECT_TRUE(QFile::exists(Prefs::defaultPath()));
    EXPECT_EQ(Prefs::instance().getInt("app_color_theme"), 1);
}

// The box opened ahead on a worker is the one instance() hands out: values already in the
// file are there, a value set through it is kept, and a reset while it opens still closes it.
// Start-up opens both stores ahead at once: each is handed out as its own process store with
// what its file holds, and a reset while it opens still closes it.
TEST_F(ProcessStores, BothStoresOpenedAheadTogetherStayApart) {
    {
        // Both seeding stores close at the end of this block, before the background opening starts
        // on the same files.
        Prefs seededPrefs(Prefs::defaultPath());
        seededPrefs.setBool("onboardingComplete", true);
        KvBox seededBox(KvBox::defaultPath());
        seededBox.setInt("window_width", 1280);
    }
    for (const bool resetWhileOpening : {false, true}) {
        SCOPED_TRACE(resetWhileOpening ? "reset while opening" : "used at once");
        openStoresInBackground();
        // Only Prefs is reset in the second pass; the box is left to finish opening, and both must
        // still show their seeded values.
        if (resetWhileOpening) Prefs::resetInstance();
        Prefs &prefs = Prefs::instance();
        openStoresInBackground();  // already open: nothing new is opened
        EXPECT_EQ(&Prefs::instance(), &prefs);
        EXPECT_EQ(prefs.path(), Prefs::defaultPath());
        EXPECT_EQ(prefs.getBool("onboardingComplete"), true);
        EXPECT_FALSE(prefs.getInt("window_width").has_value()) << "the box's key reached the preferences";
        EXPECT_EQ(KvBox::instance().getInt("window_width"), 1280);
        // The first pass writes 1 and the second 2, so a value left over from the first cannot
        // satisfy the second.
        prefs.setInt("launches", resetWhileOpening ? 2 : 1);
        Prefs::resetInstance();
        KvBox::resetInstance();
        EXPECT_EQ(Prefs::instance().getInt("launches"), resetWhileOpening ? 2 : 1);
        // The check above opened Prefs again. It has to be closed here, or the next pass would
        // find it open and have nothing to open ahead.
        Prefs::resetInstance();
    }
}

TEST_F(ProcessStores, TheBoxOpenedAheadIsTheProcessBox) {
    {
        KvBox seeded(KvBox::defaultPath());
        seeded.setInt("window_width", 1280);
    }
    for (const bool resetWhileOpening : {false, true}) {
        SCOPED_TRACE(resetWhileOpening ? "reset while opening" : "used at once");
        KvBox::openInBackground();
        // Resetting during the opening must leave the file usable: the next instance() call still
        // has to find the seeded width.
        if (resetWhileOpening) KvBox::resetInstance();
        KvBox &box = KvBox::instance();
        KvBox::openInBackground();  // already open: nothing new is opened
        EXPECT_EQ(&KvBox::instance(), &box);
        EXPECT_EQ(box.path(), KvBox::defaultPath());
        EXPECT_EQ(box.getInt("window_width"), 1280);
        // The height is 900 in the first pass and 800 in the second, so the read after the reset
        // proves that this pass's write reached the file.
        box.setInt("window_height", resetWhileOpening ? 800 : 900);
        KvBox::resetInstance();
        EXPECT_EQ(KvBox::instance().getInt("window_height"), resetWhileOpening ? 800 : 900);
        KvBox::resetInstance();
    }
}
