// The person's consent controls: which paths are one, of which kind, and what the card says.
#include <gtest/gtest.h>

#include "platform/os/consent_places.h"

using qh::platform::os::ConsentKind;
using qh::platform::os::ConsentPlace;
using qh::platform::os::ConsentPlaces;
using namespace Qt::StringLiterals;

namespace {

const QString kConsentHome = u"/home/me"_s;
const QList<ConsentPlace> kConsentApp = {{u"/home/me/.quarnhold"_s, true, ConsentKind::appControl},
                                  {u"/home/me/.config/Quarnhold"_s, true, ConsentKind::appSettings}};

struct ConsentPathCase {
    QString path;
    std::optional<ConsentKind> kind;
};

} // namespace

TEST(ConsentPlaces, ClassifiesEachControlAndLeavesTheirNeighboursAlone) {
    const QList<ConsentPlace> places = ConsentPlaces::under(kConsentHome, kConsentApp);
    const QList<ConsentPathCase> cases = {
        {u"/home/me/.claude.json"_s, ConsentKind::mcpConfig},
        {u"/home/me/.claude/mcp.json"_s, ConsentKind::mcpConfig},
        {u"/home/me/Library/Application Support/Claude/claude_desktop_config.json"_s, ConsentKind::mcpConfig},
        {u"/home/me/.claude/skills/tidy/SKILL.md"_s, ConsentKind::skills},
        {u"/home/me/.quarnhold/mcp.json"_s, ConsentKind::appControl},
        {u"/home/me/.quarnhold/approval.json"_s, ConsentKind::appControl},
        {u"/home/me/.quarnhold/skills/x/SKILL.md"_s, ConsentKind::appControl},
        {u"/home/me/.quarnhold"_s, ConsentKind::appControl},
        {u"/home/me/.config/Quarnhold/Quarnhold.conf"_s, ConsentKind::appSettings},
        {u"/home/me/.bashrc"_s, ConsentKind::shellProfile},
        {u"/home/me/.zshenv"_s, ConsentKind::shellProfile},
        {u"/home/me/.bash_logout"_s, ConsentKind::shellProfile},
        {u"/home/me/.config/fish/conf.d/x.fish"_s, ConsentKind::shellProfile},
        {u"/home/me/.config/autostart/x.desktop"_s, ConsentKind::autostart},
        {u"/home/me/.config/systemd/user/x.service"_s, ConsentKind::systemdUnit},
        {u"/home/me/Quarnhold/proj/.git/hooks/pre-commit"_s, ConsentKind::gitHook},
        {u"/srv/repo/.git/hooks"_s, ConsentKind::gitHook},
        {u"/home/me/Quarnhold/proj/.git/config"_s, ConsentKind::gitHook},
        {u"/home/me/.gitconfig"_s, ConsentKind::gitConfig},
        {u"/var/spool/cron/crontabs/me"_s, ConsentKind::crontab},
        // A folder below home that holds a control takes it along when removed or moved.
        {u"/home/me/.config"_s, ConsentKind::shellProfile},  // fish's folder is the first it holds
        {u"/home/me/.claude"_s, ConsentKind::mcpConfig},
        // Neighbours, look-alikes, home itself and git's ordinary files stay ordinary.
        {u"/home/me"_s, std::nullopt},
        {u"/home/me/.bashrc.bak"_s, std::nullopt},
        {u"/home/me/notes/bashrc.txt"_s, std::nullopt},
        {u"/home/me/.quarnhold-old/x"_s, std::nullopt},
        {u"/home/me/.config/autostart-notes"_s, std::nullopt},
        {u"/home/me/Quarnhold/proj/.git/objects/ab"_s, std::nullopt},
        {u"/home/me/Quarnhold/proj/hooks/pre-commit"_s, std::nullopt},
        {u"/home/me/Documents/report.txt"_s, std::nullopt},
        {u"/etc/hosts"_s, std::nullopt},
    };
    for (const ConsentPathCase &c : cases)
        EXPECT_EQ(ConsentPlaces::match(c.path, places, kConsentHome), c.kind) << c.path.toStdString();
}

TEST(ConsentPlaces, TheCardSaysWhatTheControlDecides) {
    const QList<ConsentPlace> places = ConsentPlaces::under(kConsentHome, kConsentApp);
    const auto place = [&](const QString &p) { return *ConsentPlaces::placeOf(p, places, kConsentHome); };
    EXPECT_EQ(ConsentPlaces::what(ConsentKind::shellProfile), u"Change a file that runs on its own later"_s);
    EXPECT_EQ(ConsentPlaces::reason(place(u"/home/me/.profile"_s)),
              u"it changes a shell profile, which runs in every new terminal"_s);
    EXPECT_EQ(ConsentPlaces::what(ConsentKind::mcpConfig), u"Change a file that decides what an assistant runs"_s);
    EXPECT_EQ(ConsentPlaces::reason(place(u"/home/me/.claude/mcp.json"_s)),
              u"it changes /home/me/.claude/mcp.json, which lists the programs an assistant starts for its tools"_s);
    EXPECT_EQ(ConsentPlaces::reason(place(u"/home/me/.quarnhold/approval.json"_s)),
              u"it changes /home/me/.quarnhold, which decides what Quarnhold may do without asking you"_s);
}
