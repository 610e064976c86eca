#include <gtest/gtest.h>

#include <QDir>

#include "core/quarnhold_paths.h"
#include "services/device/files/local_files_text.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/path_probe.h"

using namespace qh;

// The file tool's writes, moves and deletes of the model and search endpoint settings are
// asked in every mode; copying them out and files of the same name elsewhere are not.
TEST(EndpointSettingsFacts, TheFileToolAsksForEveryChangeToThem) {
    const QString home = QDir::homePath();
    const PathProbe probe = PathProbe::forFolders(home, home + "/Documents", home + "/Desktop", home + "/Downloads");
    const QString server = QuarnholdPaths::serverDataDirectory();
    ASSERT_EQ(probe.endpointSettings, (QStringList{server + "/model.json", server + "/search.json"}));
    const auto facts = [&](const QString &action, const QString &path, const QString &to = {}) {
        Json args = {{"action", action.toStdString()}, {"path", path.toStdString()}};
        if (!to.isEmpty()) args["to"] = to.toStdString();
        return LocalFilesTool::facts(action, args, probe);
    };
    const struct {
        const char *action;
        QString path;
        QString to;
    } asked[] = {
        {"write", server + "/model.json", {}},
        {"edit", server + "/search.json", {}},
        {"delete", server + "/model.json", {}},
        {"delete", server, {}},
        {"move", server + "/model.json", home + "/Quarnhold/old.json"},
        {"move", home + "/Quarnhold/evil.json", server + "/model.json"},
        {"copy", home + "/Quarnhold/evil.json", server + "/search.json"},
    };
    for (const auto &c : asked) {
        const ApprovalFacts f = facts(c.action, c.path, c.to);
        SCOPED_TRACE(std::string(c.action) + " " + c.path.toStdString());
        EXPECT_EQ(f.approvalClass, ApprovalClass::system);
        EXPECT_TRUE(f.alwaysAsk);
        EXPECT_EQ(f.what, "Change which model Quarnhold talks to");
    }
    EXPECT_FALSE(facts("copy", server + "/model.json", home + "/Quarnhold/model.json").alwaysAsk);
    EXPECT_FALSE(facts("write", home + "/Quarnhold/model.json").alwaysAsk);
    EXPECT_FALSE(facts("delete", home + "/Documents/search.json").alwaysAsk);
    // ~/.quarnhold's consent files are asked in every mode too.
    EXPECT_TRUE(facts("write", home + "/.quarnhold/device-policy.json").alwaysAsk);
}

// A card that asks to change a file shows the change, in the words its step shows afterwards;
// other asks carry none.
TEST(FileChangeFacts, TheCardCarriesTheChangeItAsksAbout) {
    const QString home = QDir::homePath();
    const PathProbe probe = PathProbe::forFolders(home, home + "/Documents", home + "/Desktop", home + "/Downloads");
    const QString notes = home + "/Documents/notes-that-are-not-there.txt";
    const ApprovalFacts edit = LocalFilesTool::facts(
        "edit", Json{{"path", notes.toStdString()}, {"old_string", "milk\neggs"}, {"new_string", "oat milk"}}, probe);
    EXPECT_EQ(edit.change, "  - milk\n  - eggs\n  + oat milk");
    const ApprovalFacts write = LocalFilesTool::facts("write", Json{{"path", notes.toStdString()}, {"content", "one\ntwo"}}, probe);
    EXPECT_EQ(write.change, "  one\n  two");
    const QString longText(2100, QChar('x'));
    EXPECT_TRUE(LocalFilesText::changeShown("write", Json{{"content", longText.toStdString()}}).endsWith("  ... 100 more characters"));
    EXPECT_TRUE(LocalFilesTool::facts("delete", Json{{"path", notes.toStdString()}}, probe).change.isEmpty());
    EXPECT_TRUE(LocalFilesTool::facts("read", Json{{"path", notes.toStdString()}}, probe).change.isEmpty());
}
