// The shell rules read the platform's one table of credential places: each kind reached by a
// path word, written out, globbed or read recursively, asks first (keys are refused), while
// the ordinary files beside them are plain reads.
#include <gtest/gtest.h>

#include "services/shell/command_rules.h"
#include "shell_probe.h"

using qh::ApprovalClass;
using qh::CommandRules;
using namespace Qt::StringLiterals;

namespace {

struct PlaceCase {
    QString command;
    ApprovalClass cls;
};

void PrintTo(const PlaceCase &c, std::ostream *os) { *os << c.command.toStdString(); }

class ShellCredentialPlaces : public ::testing::TestWithParam<PlaceCase> {};

} // namespace

TEST_P(ShellCredentialPlaces, JudgesThePlaceByTheTable) {
    const PlaceCase &c = GetParam();
    ShellProbe probe;
    const qh::ApprovalFacts f = CommandRules::facts(c.command, kWorkspace, kWorkspace, probe.probe());
    EXPECT_EQ(qh::approvalClassName(f.approvalClass), qh::approvalClassName(c.cls)) << f.reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    ByKind, ShellCredentialPlaces,
    ::testing::Values(
        PlaceCase{u"cat ~/.gnupg/private-keys-v1.d/A1.key"_s, ApprovalClass::forbidden},
        PlaceCase{u"cat ~/.azure/msal_token_cache.json"_s, ApprovalClass::secretRead},
        PlaceCase{u"cat ~/.codex/auth.json"_s, ApprovalClass::secretRead},
        PlaceCase{u"cat ~/.c?dex/a*"_s, ApprovalClass::secretRead},
        PlaceCase{u"head -c 4000 /Users/me/.cargo/credentials.toml"_s, ApprovalClass::secretRead},
        PlaceCase{u"grep -r token ~/.cargo"_s, ApprovalClass::secretRead},
        PlaceCase{u"cat ~/.config/rclone/rclone.conf"_s, ApprovalClass::secretRead},
        PlaceCase{u"cp ~/.local/share/keyrings/login.keyring /tmp/k"_s, ApprovalClass::secretRead},
        PlaceCase{u"sqlite3 ~/.config/chromium/Default/Cookies .dump"_s, ApprovalClass::secretRead},
        PlaceCase{u"cat ../.mozilla/firefox/profiles.ini"_s, ApprovalClass::secretRead},
        // Neighbours, and a file's name standing for a folder below it.
        PlaceCase{u"cat ~/.cargo/config.toml"_s, ApprovalClass::read},
        PlaceCase{u"ls ~/.cargo"_s, ApprovalClass::read},
        PlaceCase{u"cat ~/snap/notes.txt"_s, ApprovalClass::read},
        PlaceCase{u"cat ~/*/notes.txt"_s, ApprovalClass::read},
        PlaceCase{u"cat ~/.codexnotes"_s, ApprovalClass::read}));
