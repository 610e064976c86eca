#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "run_task.h"
#include "local_files_fixture.h"
#include "services/device/files/local_files_tool.h"

using namespace qh;

namespace {

QByteArray toolContents(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

std::vector<std::string> toolKeys(const Json &map) {
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    return keys;
}

class LocalFilesToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = QDir::homePath();
        dir = home + "/Documents";
        QDir().mkpath(dir);
        tool = std::make_unique<LocalFilesTool>([this](QString folder) -> QCoro::Task<LocalFilesTool::OpenOutcome> {
            opened << folder;
            co_return LocalFilesTool::OpenOutcome(openOutcome);
        });
    }
    Json run(const QString &action, Json args) { return test::runLocalFiles(*tool, action, std::move(args)); }
    QString failure(const QString &action, Json args) { return test::localFilesFailure(*tool, action, std::move(args)); }
    static Json at(const QString &path, Json more = Json::object()) {
        more["path"] = path.toStdString();
        return more;
    }

    QString home, dir;
    QStringList opened;
    LocalFilesTool::OpenOutcome openOutcome;
    std::unique_ptr<LocalFilesTool> tool;
};

} // namespace

TEST_F(LocalFilesToolTest, ReadSlicesNumbersAndKeepsTheFileAsStored) {
    test::putFile(dir + "/crlf.txt", "a\r\nb\r\nc\r\n");
    Json r = run("read", at(dir + "/crlf.txt", {{"numbered", false}}));
    EXPECT_EQ(toolKeys(r), (std::vector<std::string>{"path", "bytes", "total_lines", "first_line", "last_line", "truncated",
                                                   "numbered", "content"}));
    EXPECT_EQ(r["content"], "a\r\nb\r\nc\r\n") << "the whole text as stored";
    EXPECT_EQ(r["total_lines"], 3);
    EXPECT_EQ(r["bytes"], 9);

    r = run("read", at(dir + "/crlf.txt", {{"numbered", false}, {"max_lines", 2}}));
    EXPECT_EQ(r["content"], "a\nb");
    EXPECT_EQ(r["truncated"], true);
    EXPECT_EQ(r["more"], "Showing to line 2 of 3. Read on with offset: 3.");

    test::putFile(dir + "/four.txt", "one\ntwo\nthree\nfour");
    r = run("read", at(dir + "/four.txt"));
    EXPECT_EQ(r["content"], "1\tone\n2\ttwo\n3\tthree\n4\tfour\n") << "every numbered line ends with a break";
    EXPECT_EQ(r["hint"], "Line numbers and the tab after them are NOT in the file. Strip them before using this text as "
                         "edit.old_string.");
    r = run("read", at(dir + "/four.txt", {{"offset", 4.9}}));
    EXPECT_EQ(r["content"], "4\tfour\n");
    EXPECT_EQ(r["first_line"], 4);
    EXPECT_EQ(r["last_line"], 4);
    EXPECT_EQ(failure("read", at(dir + "/four.txt", {{"offset", 5}})),
              "offset 5 is past the end of the file — it has 4 lines.");

    test::putFile(dir + "/empty.txt", "");
    r = run("read", at(dir + "/empty.txt", {{"offset", 5}}));
    EXPECT_EQ(r["total_lines"], 0);
    EXPECT_EQ(r["first_line"], 5);
    EXPECT_EQ(r["last_line"], 4);
    EXPECT_EQ(r["content"], "");
    EXPECT_EQ(run("read", at(dir + "/empty.txt"))["last_line"], 0);
}

TEST_F(LocalFilesToolTest, ReadRefusesWhatIsNotASmallTextFile) {
    test::putFile(dir + "/big.txt", QByteArray(1300000, 'x'));
    test::putFile(dir + "/bin.dat", QByteArray("ab\0cd", 5));
    QDir().mkpath(dir + "/folder");
    EXPECT_EQ(failure("read", at(dir + "/big.txt")),
              "That file is 1.2MB — too big to read into a chat. Ask for a specific part of it instead.");
    EXPECT_EQ(failure("read", at(dir + "/bin.dat")), "That looks like a binary file, not text: " + dir + "/bin.dat");
    EXPECT_EQ(failure("read", at(dir + "/folder")),
              "That is a folder, not a file: " + dir + "/folder. List it to see what it holds.");
    EXPECT_EQ(failure("read", at(dir + "/gone.txt")), "No such file: " + dir + "/gone.txt");
    EXPECT_EQ(failure("read", Json::object()), "Invalid argument(s): path is required");
    EXPECT_FALSE(failure("read", {{"path", 3}}).isEmpty()) << "a path that is not text fails the call";
    // Malformed bytes read as U+FFFD.
    test::putFile(dir + "/latin1.txt", "caf\xe9\n");
    EXPECT_EQ(run("read", at(dir + "/latin1.txt", {{"numbered", false}}))["content"], "caf\xef\xbf\xbd\n");
}

TEST_F(LocalFilesToolTest, WriteCreatesFoldersReplacesAndAppends) {
    const QString file = dir + "/a/b/c.txt";
    Json r = run("write", at(file, {{"content", "héllo"}}));
    EXPECT_EQ(toolKeys(r), (std::vector<std::string>{"path", "bytes", "created", "appended"}));
    EXPECT_EQ(r["created"], true);
    EXPECT_EQ(r["bytes"], 6);
    r = run("write", at(file, {{"content", "!"}, {"append", true}}));
    EXPECT_EQ(r["created"], false);
    EXPECT_EQ(r["appended"], true);
    EXPECT_EQ(toolContents(file), "héllo!");
    run("write", at(file, {{"append", "yes"}}));
    EXPECT_EQ(toolContents(file), "") << "only a true append appends; no content writes an empty file";
}

TEST_F(LocalFilesToolTest, EditReplacesExactTextOrSaysWhyNot) {
    const QString file = dir + "/notes.txt";
    test::putFile(file, "one\ntwo\ntwo\n");
    EXPECT_EQ(failure("edit", at(file, {{"old_string", "two"}, {"new_string", "2"}})),
              "That text appears 2 times in notes.txt, so this edit is ambiguous and was NOT applied. Include a "
              "few surrounding lines to make it unique, or pass replace_all: true if you meant all 2.");
    Json r = run("edit", at(file, {{"old_string", "two"}, {"new_string", "2"}, {"replace_all", true}}));
    EXPECT_EQ(toolKeys(r), (std::vector<std::string>{"path", "replaced", "first_line", "bytes"}));
    EXPECT_EQ(r["replaced"], 2);
    EXPECT_EQ(r["first_line"], 2);
    EXPECT_EQ(toolContents(file), "one\n2\n2\n");

    const struct {
        Json args;
        QString expected;
    } refusals[] = {
        {{{"new_string", "x"}},
         "Invalid argument(s): old_string is required — the exact text to replace. To create a file or overwrite it "
         "completely, use action=\"write\" instead."},
        {{{"old_string", "one"}}, "Invalid argument(s): new_string is required. Pass \"\" to delete the matched text."},
        {{{"old_string", "one"}, {"new_string", "one"}},
         "Invalid argument(s): old_string and new_string are identical, so this edit would do nothing. Check which one "
         "you meant to change."},
        {{{"old_string", "three"}, {"new_string", "3"}},
         "That text was not found in notes.txt. It must match the file EXACTLY, including indentation. Read "
         "the file and copy the text from it rather than retyping it."},
    };
    for (const auto &c : refusals) EXPECT_EQ(failure("edit", at(file, c.args)), c.expected);
    EXPECT_EQ(failure("edit", at(dir + "/none.txt", {{"old_string", "a"}, {"new_string", "b"}})),
              "No such file: " + dir + "/none.txt");
    EXPECT_EQ(toolContents(file), "one\n2\n2\n");
}

TEST_F(LocalFilesToolTest, EditMatchesCrlfFilesAndKeepsTheirBreaks) {
    const QString file = dir + "/win.txt";
    test::putFile(file, "a\r\nb\r\nc\r\n");
    const Json r = run("edit", at(file, {{"old_string", "b\nc"}, {"new_string", "B\nC"}}));
    EXPECT_EQ(r["note"], "Matched after converting your text to this file's CRLF line endings. The file still uses CRLF.");
    EXPECT_EQ(r["first_line"], 2);
    EXPECT_EQ(toolContents(file), "a\r\nB\r\nC\r\n");
}

TEST_F(LocalFilesToolTest, EditRefusesAFileThatIsNotValidUtf8) {
    const QString file = dir + "/latin1.txt";
    const QByteArray bytes = "caf\xe9 au lait\nname = x\n";
    test::putFile(file, bytes);
    EXPECT_EQ(failure("edit", at(file, {{"old_string", "name = x"}, {"new_string", "name = y"}})),
              "That file is not valid UTF-8 text, so editing it would damage the characters Quarnhold cannot "
              "read. Nothing was changed: " + file);
    EXPECT_EQ(toolContents(file), bytes) << "untouched";
    // A byte-order mark is valid and stays.
    test::putFile(file, "\xef\xbb\xbfkey=1\n");
    run("edit", at(file, {{"old_string", "1"}, {"new_string", "2"}}));
    EXPECT_EQ(toolContents(file), "\xef\xbb\xbfkey=2\n");
}

TEST_F(LocalFilesToolTest, ListStopsAtItsLimitAndNeverFollowsLinks) {
    for (const char *n : {"a", "b", "c"}) test::putFile(dir + "/list/" + n, "x");
    test::putFile(dir + "/list/sub/d", "x");
    test::putFile(home + "/elsewhere/secret-ish", "x");
    ASSERT_TRUE(QFile::link(home + "/elsewhere", dir + "/list/link"));
    Json r = run("list", at(dir + "/list", {{"limit", 5}}));
    EXPECT_EQ(r["count"], 5);
    EXPECT_EQ(r["truncated"], true) << "exactly the limit counts as truncated";
    r = run("list", at(dir + "/list", {{"recursive", true}}));
    EXPECT_EQ(r["count"], 6);
    EXPECT_EQ(r["truncated"], false);
    QStringList names;
    for (const Json &e : r["entries"]) {
        names << QString::fromStdString(e["name"]);
        EXPECT_EQ(toolKeys(e), (std::vector<std::string>{"path", "name", "type", "bytes", "modified"}));
    }
    EXPECT_TRUE(names.contains("d"));
    EXPECT_TRUE(names.contains("link"));
    EXPECT_FALSE(names.contains("secret-ish")) << "the link is listed, not walked into";
    EXPECT_EQ(failure("list", at(dir + "/nope")), "No such folder: " + dir + "/nope");
}

TEST_F(LocalFilesToolTest, InfoMkdirAndUnknownActions) {
    EXPECT_EQ(run("info", at(dir + "/missing")), (Json{{"path", (dir + "/missing").toStdString()}, {"exists", false}}));
    test::putFile(dir + "/f.txt", "abc");
    Json r = run("info", at(dir + "/f.txt"));
    EXPECT_EQ(toolKeys(r), (std::vector<std::string>{"path", "type", "bytes", "modified", "exists"}));
    EXPECT_EQ(r["bytes"], 3);
    EXPECT_EQ(QString::fromStdString(r["modified"]).size(), 23) << "2025-03-01T09:30:12.000";
    r = run("info", {{"path", "  "}});
    EXPECT_EQ(toolKeys(r), (std::vector<std::string>{"home", "desktop", "documents", "downloads", "quarnhold",
                                                   "writable_roots", "note"}));
    EXPECT_EQ(r["quarnhold"], (home + "/Quarnhold").toStdString());
    EXPECT_TRUE(QString::fromStdString(r["note"]).startsWith("READS work anywhere on this computer except credential stores"));

    EXPECT_EQ(run("mkdir", at(dir + "/x/y")), (Json{{"path", (dir + "/x/y").toStdString()}, {"created", true}}));
    EXPECT_TRUE(QFileInfo(dir + "/x/y").isDir());
    EXPECT_EQ(run("mkdir", at(dir + "/x/y"))["created"], true) << "an existing folder is no error";

    EXPECT_EQ(failure("Read", at(dir + "/f.txt")),
              "Invalid argument(s): Unknown action \"Read\". Use list, read, write, edit, copy, move, delete, mkdir, search, "
              "info or open.");
}

TEST_F(LocalFilesToolTest, OpenShowsOnlyPlainFolders) {
    const QString product = home + "/Quarnhold";
    Json r = run("open", Json::object());
    EXPECT_EQ(r, (Json{{"ok", true}, {"path", product.toStdString()}}));
    EXPECT_TRUE(QFileInfo(product).isDir()) << "the product folder is made when missing";
    EXPECT_EQ(opened, QStringList{product});

    test::putFile(product + "/file.txt", "x");
    r = run("open", {{"path", "file.txt"}});
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"], ("That folder does not exist: " + product + "/file.txt").toStdString());

    // A package folder, or a link to one, could start a program.
    QDir().mkpath(dir + "/Tool.app/Contents");
    ASSERT_TRUE(QFile::link(dir + "/Tool.app", dir + "/plain"));
    for (const QString &target : {dir + "/Tool.app", dir + "/plain"}) {
        r = run("open", at(target));
        EXPECT_EQ(r["ok"], false) << target.toStdString();
        EXPECT_EQ(r["error"], ("That is an application or package, not a plain folder, so Quarnhold will not open it: " +
                               target).toStdString());
    }
    EXPECT_EQ(opened.size(), 1) << "nothing else reached the file manager";

    openOutcome = {4, ""};
    EXPECT_EQ(run("open", at(dir))["error"], "The file manager exited with code 4.");
    openOutcome = {1, "  no handler\n"};
    EXPECT_EQ(run("open", at(dir))["error"], "no handler");
}

TEST(LocalFilesOpen, TheFileManagerIsAskedThroughXdgOpen) {
    // A stand-in xdg-open on the PATH that records what it was given.
    const QString home = QDir::homePath();
    const QString bin = home + "/bin";
    test::putFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$HOME/opened\"\n[ -n \"$FAIL\" ] && { echo 'no method available' >&2; exit 3; }\nexit 0\n");
    QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":" + path);
    LocalFilesTool tool;
    const QString docs = home + "/Documents";
    QDir().mkpath(docs);
    Json r = test::runTask(tool.execute("open", {{"path", docs.toStdString()}}));
    EXPECT_EQ(r, (Json{{"ok", true}, {"path", docs.toStdString()}}));
    EXPECT_EQ(toolContents(home + "/opened"), docs.toUtf8());
    qputenv("FAIL", "1");
    r = test::runTask(tool.execute("open", {{"path", docs.toStdString()}}));
    qunsetenv("FAIL");
    qputenv("PATH", path);
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"], "no method available");
}
