#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <memory>
#include <optional>

#include "platform/cloud/db/cloud_value.h"
#include "run_task.h"
#include "services/agent/loop/shell_step_context.h"
#include "services/agent/runs/run_context.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/approval/remembered_answers.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/shell/command_rules.h"
#include "services/shell/shell_tool.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace Qt::StringLiterals;
using qh::test::runTask;
using qh::test::waitUntil;

namespace {

QCoro::Task<> runShell(std::shared_ptr<std::optional<Json>> out, QString command) {
    auto running = ShellTool::run(ApprovalRun{}, command, false, {}, {}, std::nullopt, std::nullopt, std::nullopt,
                                  shellStepOf(RunContext()));
    *out = co_await std::move(running);
}

// The person's real home for the test (a throw-away HOME outside /home), with twelve files in
// Documents, the approval mode on "Ask me first", no folder always allowed, and a person who
// answers every card "No".
class DeletesInTheHome : public qh::test::SignedInCloudTest {
protected:
    const QString home = qh::test::TempHome::current()->path();
    const QString documents = home + u"/Documents"_s;
    std::vector<QCoro::Task<>> running;

    DeletesInTheHome() {
        signIn(u"ada"_s);
        server.on("POST", "/api/v1/notifications/agent-ping").replyJson(200, Json{{"delivered", true}});
        QDir().mkpath(documents + u"/letters"_s);
        for (int i = 0; i < 12; ++i) {
            QFile f(documents + (i < 4 ? u"/letters/"_s : u"/"_s) + u"doc%1.txt"_s.arg(i));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }
    }

    int filesLeft() const {
        int n = 0;
        for (const QString &dir : {documents, documents + u"/letters"_s}) n += int(QDir(dir).entryList(QDir::Files).size());
        return n;
    }

    std::optional<std::pair<QString, platform::cloud::CloudMap>> pendingCard() {
        for (auto &[path, card] : admin.dump(u"users/ada/browser_approvals"_s))
            if (card.value(u"status"_s).toString() == u"pending_approval") return std::pair{path.section(u'/', -1), card};
        return std::nullopt;
    }

    // Runs the command through the shell tool and answers its card "No"; the card it raised.
    std::optional<platform::cloud::CloudMap> runRefused(const QString &command, Json &result) {
        auto out = std::make_shared<std::optional<Json>>();
        running.push_back(runShell(out, command));
        std::optional<std::pair<QString, platform::cloud::CloudMap>> card;
        EXPECT_TRUE(waitUntil([&] {
            settle();
            card = pendingCard();
            return out->has_value() || card.has_value();
        }));
        if (card) {
            EXPECT_TRUE(runTask(BrowserApprovalService::decide(card->first, false, false)));
            EXPECT_TRUE(waitUntil([&] {
                settle();
                return out->has_value();
            }));
        }
        if (*out) result = **out;
        return card ? std::optional(card->second) : std::nullopt;
    }
};

} // namespace

// Each of these emptied ~/Documents with no card when the rules judged "~" against the
// working folder. Now each is a wipe, put to the person without "Always", and refused.
TEST_F(DeletesInTheHome, EachWholeFolderDeleteAsksAsAWipeAndLeavesTheFilesWhenRefused) {
    ASSERT_EQ(filesLeft(), 12);
    for (const QString &command : {u"find ~/Documents -''delete"_s, u"find ~/Documents -delete"_s,
                                   u"find ~/Documents -type f -exec rm {} +"_s, u"rm -rf ~/Documents/*"_s,
                                   u"rm -rf ~/Documents"_s, u"rm -rf \"$HOME\"/Documents/*"_s}) {
        const ApprovalFacts facts = CommandRules::facts(command, ShellTool::workspace(), ShellTool::workspace());
        EXPECT_EQ(facts.approvalClass, ApprovalClass::wipe) << command.toStdString();
        EXPECT_EQ(facts.what, u"Delete everything in "_s + documents) << command.toStdString();

        Json result;
        const auto card = runRefused(command, result);
        EXPECT_EQ(filesLeft(), 12) << command.toStdString();
        EXPECT_FALSE(result.value("ok", true)) << command.toStdString();
        ASSERT_TRUE(card) << command.toStdString();
        EXPECT_EQ(card->value(u"action"_s).toString(), u"Delete everything in "_s + documents);
        EXPECT_FALSE(card->contains(u"rememberLabel"_s)) << command.toStdString();
    }
}

// An ordinary delete outside the workspace still asks, but its "Always" can never name the
// home folder: a file right in it gets no "Always" at all.
TEST_F(DeletesInTheHome, NoAlwaysForTheHomeFolderItself) {
    QFile loose(home + u"/notes.txt"_s);
    ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
    loose.close();
    Json result;
    const auto inHome = runRefused(u"rm ~/notes.txt"_s, result);
    ASSERT_TRUE(inHome);
    EXPECT_FALSE(inHome->contains(u"rememberLabel"_s));
    EXPECT_TRUE(QFile::exists(home + u"/notes.txt"_s));

    const auto inDocuments = runRefused(u"rm ~/Documents/doc5.txt"_s, result);
    ASSERT_TRUE(inDocuments);
    EXPECT_EQ(inDocuments->value(u"rememberLabel"_s).toString(), u"Always allow in this folder"_s);
    EXPECT_EQ(inDocuments->value(u"rememberNote"_s).toString(), documents);
    EXPECT_EQ(filesLeft(), 12);
}
