/*
 * Checks the decision behind the cards on its own, with no cloud or clock:
 * ApprovalPolicy::decide() takes the facts and the state of the run and returns RunIt, AskFirst or
 * RefuseIt. After the facts come attended, auto mode, the remembered answers and tainted, in that
 * order; the three flags are plain bools, so swapping attended and auto mode still compiles. The
 * tests pin the table of classes and modes first, then the rules laid over it: refusals, standing
 * answers, facts that always ask, and folders too broad to remember.
 */
#include <gtest/gtest.h>

#include "services/device/approval/approval_facts.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/approval/remembered_answers.h"

using namespace qh;

namespace {

// Boils a decision down to the one word the table is written in, leaving out reasons and remember
// choices.
enum class Cell { run, ask, refuse };

// Whatever is neither RunIt nor RefuseIt counts as ask, so a test that needs the reason or the
// remember choice fetches AskFirst itself.
Cell cellOf(const ApprovalDecision &d) {
    if (std::holds_alternative<RunIt>(d)) return Cell::run;
    if (std::holds_alternative<RefuseIt>(d)) return Cell::refuse;
    return Cell::ask;
}

// The title, detail and folder are the same for any class, so a different decision can come only
// from the class. The folder is there because a folder's "Always" is not offered without one.
ApprovalFacts factsFor(ApprovalClass c) {
    ApprovalFacts f = ApprovalFacts::of(c, QStringLiteral("Do it"), QStringLiteral("/home/ada/x"));
    f.rememberNote = QStringLiteral("/home/ada/Documents");
    return f;
}

} // namespace

// The whole table: each class in ask mode, auto mode, and auto mode after outside words.
TEST(ApprovalPolicyTest, TheTableDecidesEveryClassInEveryMode) {
    struct Row {
        ApprovalClass c;
        const char *name;
        Cell careful, autoClean, autoTainted;
        // What a careful ask offers to remember; nullopt where the class has no such choice.
        std::optional<RememberKind> remember;
    };
    // A row reads from left to right as ask mode, auto mode, and auto mode after outside words.
    // For removeOutside that is A, R, A: it asks, then runs, then asks again.
    const Cell R = Cell::run, A = Cell::ask, X = Cell::refuse;
    const std::vector<Row> rows = {
        {ApprovalClass::ordinary, "ordinary", R, R, R, std::nullopt},
        {ApprovalClass::read, "read", R, R, R, std::nullopt},
        {ApprovalClass::secretRead, "secretRead", A, R, A, std::nullopt},
        {ApprovalClass::createNew, "createNew", R, R, R, std::nullopt},
        {ApprovalClass::changeInside, "changeInside", R, R, R, std::nullopt},
        {ApprovalClass::editOutside, "editOutside", A, R, R, RememberKind::folder},
        {ApprovalClass::removeOutside, "removeOutside", A, R, A, RememberKind::folder},
        {ApprovalClass::install, "install", A, R, A, RememberKind::installs},
        {ApprovalClass::installFound, "installFound", A, A, A, std::nullopt},
        {ApprovalClass::system, "system", A, R, A, std::nullopt},
        {ApprovalClass::wipe, "wipe", A, A, A, std::nullopt},
        {ApprovalClass::purchase, "purchase", A, A, A, std::nullopt},
        {ApprovalClass::appAction, "appAction", A, A, A, std::nullopt},
        {ApprovalClass::forbidden, "forbidden", X, X, X, std::nullopt},
    };
    // Keeps a row from being lost unnoticed; a new class needs a row above and a higher number
    // here.
    ASSERT_EQ(rows.size(), 14u);
    // With nothing remembered the cells show the bare table, as a standing yes could turn an ask
    // into a run.
    const RememberedAnswers none;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(approvalClassName(r.c), QString::fromLatin1(r.name));
        EXPECT_EQ(approvalClassText(r.c), QStringLiteral("ApprovalClass.") + r.name);
        const ApprovalFacts f = factsFor(r.c);
        EXPECT_EQ(cellOf(ApprovalPolicy::decide(f, true, false, none, false)), r.careful);
        // Ask mode ignores the taint for the cell (only the remember choice changes).
        EXPECT_EQ(cellOf(ApprovalPolicy::decide(f, true, false, none, true)), r.careful);
        EXPECT_EQ(cellOf(ApprovalPolicy::decide(f, true, true, none, false)), r.autoClean);
        EXPECT_EQ(cellOf(ApprovalPolicy::decide(f, true, true, none, true)), r.autoTainted);
        EXPECT_EQ(ApprovalPolicy::row(r.c).remember, r.remember);
        // A careful ask with a folder offers the row's remember choice.
        const ApprovalDecision careful = ApprovalPolicy::decide(f, true, false, none, false);
        // Rows that run or are refused hold no AskFirst, so get_if gives null and there is no card
        // to look at.
        if (const auto *ask = std::get_if<AskFirst>(&careful)) {
            EXPECT_EQ(ask->rememberKind, r.remember);
            EXPECT_FALSE(ask->fromOutsideWords);
            // factsFor() sets no reason, so the card falls back on the label of the row.
            EXPECT_EQ(ask->reason, QString::fromUtf8(ApprovalPolicy::row(r.c).label));
        }
    }
}

TEST(ApprovalPolicyTest, ForbiddenIsRefusedBeforeAnyStandingAnswerWithTheRawReason) {
    // The root folder and a yes to installs make the broadest standing answer there is, and still
    // neither may reach a forbidden step.
    const RememberedAnswers everything{{"/"}, true};
    ApprovalFacts f = ApprovalFacts::of(ApprovalClass::forbidden, "Format the disk", "mkfs /dev/sda", "it erases the disk");
    f.rememberNote = "/";
    for (bool autoMode : {false, true}) {
        // autoMode is passed as the taint as well, so the loop tries ask mode clean and auto mode
        // tainted, both with nobody at the computer.
        const ApprovalDecision d = ApprovalPolicy::decide(f, false, autoMode, everything, autoMode);
        ASSERT_TRUE(std::holds_alternative<RefuseIt>(d));
        EXPECT_EQ(std::get<RefuseIt>(d).reason, "it erases the disk");  // not sentence-cased
    }
    // Without a reason the refusal falls back on the title, so it still says what was refused.
    f.reason.clear();
    EXPECT_EQ(std::get<RefuseIt>(ApprovalPolicy::decide(f, true, false, {}, false)).reason, "Format the disk");
}

TEST(ApprovalPolicyTest, OutsideWordsInAutoModeAskWithTheirOwnReasonAndNoRemember) {
    // These are the four rows whose cell goes from run to ask when an auto-mode run is tainted.
    for (ApprovalClass c : {ApprovalClass::removeOutside, ApprovalClass::install, ApprovalClass::system,
                            ApprovalClass::secretRead}) {
        SCOPED_TRACE(approvalClassText(c).toStdString());
        const ApprovalDecision d = ApprovalPolicy::decide(factsFor(c), true, true, {}, true);
        ASSERT_TRUE(std::holds_alternative<AskFirst>(d));
        const AskFirst &ask = std::get<AskFirst>(d);
        EXPECT_TRUE(ask.fromOutsideWords);
        EXPECT_EQ(ask.reason, "It came after reading a web page or someone else's text, so it waits for your OK.");
        // removeOutside and install do offer a remember choice in a clean careful ask. Here the
        // run causes the ask and not the class, so no lasting yes is on offer.
        EXPECT_FALSE(ask.rememberKind);
    }
    // Classes that ask in every mode are not "from outside words".
    const AskFirst wipe = std::get<AskFirst>(ApprovalPolicy::decide(factsFor(ApprovalClass::wipe), true, true, {}, true));
    EXPECT_FALSE(wipe.fromOutsideWords);
}

TEST(ApprovalPolicyTest, StandingAnswers) {
    const RememberedAnswers docs{{"/home/ada/Documents"}, true};
    ApprovalFacts edit = factsFor(ApprovalClass::editOutside);
    // The case differs and a sub-folder follows, yet this still counts as inside
    // /home/ada/Documents.
    edit.rememberNote = "/HOME/ada/documents/Taxes";
    // Copied from edit, so the class alone accounts for a different decision.
    ApprovalFacts remove = edit;
    remove.approvalClass = ApprovalClass::removeOutside;

    // Careful mode: an always-allowed folder covers edits even after outside words ...
    EXPECT_TRUE(std::holds_alternative<RunIt>(ApprovalPolicy::decide(edit, true, false, docs, true)));
    // ... but removals only in a clean run.
    EXPECT_TRUE(std::holds_alternative<RunIt>(ApprovalPolicy::decide(remove, true, false, docs, false)));
    EXPECT_TRUE(std::holds_alternative<AskFirst>(ApprovalPolicy::decide(remove, true, false, docs, true)));
    // A sibling folder whose name merely begins with Documents is not covered.
    remove.rememberNote = "/home/ada/Documents2";
    // The run is clean here, so it is the folder that makes this ask. The comparison has to end at
    // a folder boundary, since Documents2 also starts with the stored text.
    EXPECT_TRUE(std::holds_alternative<AskFirst>(ApprovalPolicy::decide(remove, true, false, docs, false)));

    // Standing yes to installs covers install, never installFound.
    EXPECT_TRUE(std::holds_alternative<RunIt>(ApprovalPolicy::decide(factsFor(ApprovalClass::install), true, false, docs, false)));
    EXPECT_TRUE(std::holds_alternative<AskFirst>(
        ApprovalPolicy::decide(factsFor(ApprovalClass::installFound), true, false, docs, false)));
}

TEST(ApprovalPolicyTest, CardReasonAndRememberChoice) {
    // The blanks at both ends are trimmed, the first letter is raised and a full stop is added.
    ApprovalFacts buy = ApprovalFacts::of(ApprovalClass::purchase, "Buy a plan", "", "  it spends real money ");
    EXPECT_EQ(std::get<AskFirst>(ApprovalPolicy::decide(buy, true, false, {}, false)).reason, "It spends real money.");
    // A reason that already ends in a question mark or an exclamation mark keeps it and gets no
    // full stop.
    buy.reason = "is this right?";
    EXPECT_EQ(std::get<AskFirst>(ApprovalPolicy::decide(buy, true, false, {}, false)).reason, "Is this right?");
    buy.reason = "careful!";
    // attended is false in this call, which puts the extra sentence after the tidied reason.
    EXPECT_EQ(std::get<AskFirst>(ApprovalPolicy::decide(buy, false, false, {}, false)).reason,
              "Careful! Nobody is at that computer.");

    ApprovalFacts edit = factsFor(ApprovalClass::editOutside);
    // A blank note and an unset one are treated alike: with no folder to name there is nothing
    // "Always" could cover, even though the class has the choice.
    edit.rememberNote = "   ";
    EXPECT_FALSE(std::get<AskFirst>(ApprovalPolicy::decide(edit, true, false, {}, false)).rememberKind);
    edit.rememberNote.reset();
    EXPECT_FALSE(std::get<AskFirst>(ApprovalPolicy::decide(edit, true, false, {}, false)).rememberKind);
    // Tainted runs never offer "always".
    EXPECT_FALSE(std::get<AskFirst>(ApprovalPolicy::decide(factsFor(ApprovalClass::install), true, false, {}, true)).rememberKind);

    // Blank input stays empty instead of turning into a lone full stop.
    EXPECT_EQ(ApprovalPolicy::_sentence("  "), "");
    EXPECT_EQ(ApprovalPolicy::_sentence("done."), "Done.");
}

TEST(ApprovalPolicyTest, AskedDeviceVerdicts) {
    // nullopt says that the tool's name alone gives no verdict, which a caller must keep apart
    // from run.
    const std::vector<std::pair<const char *, std::optional<ApprovalVerdict>>> cases = {
        {"library_search", ApprovalVerdict::run}, {"notify_user", ApprovalVerdict::run},
        {"save_block", ApprovalVerdict::run},     {"install_from_url", ApprovalVerdict::ask},
        {"computer_use", ApprovalVerdict::ask},   {"mcp_call", ApprovalVerdict::ask},
        {"run_command", std::nullopt},            {"local_files", std::nullopt},
    };
    for (const auto &[tool, verdict] : cases) EXPECT_EQ(ApprovalPolicy::askedDeviceVerdict(tool), verdict) << tool;
}

TEST(ApprovalPolicyTest, EnumerationTexts) {
    // These texts carry the type's name in front, while approvalClassName() gives the bare value.
    EXPECT_EQ(approvalVerdictText(ApprovalVerdict::refuse), "ApprovalVerdict.refuse");
    EXPECT_EQ(rememberKindText(RememberKind::installs), "RememberKind.installs");
    EXPECT_EQ(approvalAnswerText(ApprovalAnswer::timedOut), "ApprovalAnswer.timedOut");
    EXPECT_EQ(approvalAnswerText(ApprovalAnswer::stopped), "ApprovalAnswer.stopped");
    EXPECT_EQ(askedDeviceStepText(AskedDeviceStep::judgedBelow), "AskedDeviceStep.judgedBelow");
    EXPECT_EQ(askOutcomeText(AskOutcome::unreachable), "AskOutcome.unreachable");
}

// The person's own settings ask in every mode, tainted or not, whatever the class's cells say
// and whatever folder was always allowed; only a refusal stays a refusal.
TEST(ApprovalPolicyTest, AlwaysAskedFactsAskInEveryModeAndNeverOfferAlways) {
    // These answers would cover both the folder set by factsFor() and installs, so an ask below
    // cannot be put down to a missing yes.
    RememberedAnswers remembered;
    remembered.folders = {QStringLiteral("/home/ada")};
    remembered.installs = true;
    // ordinary and changeInside run in all three cells of the table, so alwaysAsk alone makes them
    // ask. Five classes in two modes, clean and tainted, make 20 decisions.
    for (ApprovalClass c : {ApprovalClass::system, ApprovalClass::editOutside, ApprovalClass::install,
                            ApprovalClass::ordinary, ApprovalClass::changeInside}) {
        ApprovalFacts f = factsFor(c);
        f.alwaysAsk = true;
        for (const bool autoMode : {false, true})
            for (const bool tainted : {false, true}) {
                SCOPED_TRACE(approvalClassName(c).toStdString() + (autoMode ? " auto" : " ask") + (tainted ? " tainted" : ""));
                const ApprovalDecision d = ApprovalPolicy::decide(f, true, autoMode, remembered, tainted);
                ASSERT_EQ(cellOf(d), Cell::ask);
                EXPECT_FALSE(std::get<AskFirst>(d).rememberKind);
                // This holds even for a tainted auto run. If the ask were marked as caused by
                // outside words, the gate's intent check could settle it without the person.
                EXPECT_FALSE(std::get<AskFirst>(d).fromOutsideWords);
            }
    }
    // alwaysAsk can make a step stricter but not looser: it turns a run into an ask and leaves a
    // refusal alone.
    ApprovalFacts never = factsFor(ApprovalClass::forbidden);
    never.alwaysAsk = true;
    EXPECT_EQ(cellOf(ApprovalPolicy::decide(never, true, true, remembered, false)), Cell::refuse);
}

// "Always allow in this folder" may never name the home folder, "/" or a folder above a
// personal folder, and such a folder, however it was stored, covers nothing.
TEST(ApprovalPolicyTest, NoAlwaysForTheHomeFolderOrAFolderAboveAPersonalOne) {
    RememberedAnswers remembered;
    // Home is also the first of the personal folders. Pictures lies outside it, which is what
    // rules out /data and /data/ada, while /srv is ruled out as the parent of home.
    remembered.home = QStringLiteral("/srv/ada");
    remembered.personalFolders = {QStringLiteral("/srv/ada"), QStringLiteral("/srv/ada/Documents"),
                                  QStringLiteral("/data/ada/Pictures")};
    // A personal folder below home may itself be remembered, and so may one under it or another
    // folder in home, such as Projects. The home folder fails in other spellings too, with a slash
    // at the end or in another case, and so do an empty path and a lone dot.
    const struct {
        const char *folder;
        bool rememberable;
    } cases[] = {
        {"/srv/ada", false},         {"/srv/ada/", false},          {"/SRV/Ada", false},
        {"/srv", false},             {"/", false},                  {"/data", false},
        {"/data/ada", false},        {"", false},                   {".", false},
        {"/srv/ada/Documents", true}, {"/srv/ada/Documents/old", true}, {"/srv/ada/Projects", true},
        {"/data/ada/Pictures/2024", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(remembered.rememberable(QString::fromLatin1(c.folder)), c.rememberable);
        ApprovalFacts f = factsFor(ApprovalClass::removeOutside);
        f.rememberNote = QString::fromLatin1(c.folder);
        // No folder is remembered yet, so the removal asks for each row. What varies is whether
        // the card offers "Always".
        const ApprovalDecision d = ApprovalPolicy::decide(f, true, false, remembered, false);
        ASSERT_EQ(cellOf(d), Cell::ask);
        // The card has to agree with rememberable(), or it would offer a choice that later covers
        // nothing.
        EXPECT_EQ(std::get<AskFirst>(d).rememberKind.has_value(), c.rememberable);
    }
    // A stored home folder does not let a delete in it run.
    RememberedAnswers stored = remembered;
    // Both folders lie above Documents, so a simple prefix match would cover it. They are too
    // broad to count and are passed over in the lookup.
    stored.folders = {QStringLiteral("/srv/ada"), QStringLiteral("/srv")};
    EXPECT_FALSE(stored.coversFolder(QStringLiteral("/srv/ada/Documents")));
    // A narrow folder still works beside the broad ones, which are skipped without spoiling the
    // rest of the list.
    stored.folders << QStringLiteral("/srv/ada/Documents");
    EXPECT_TRUE(stored.coversFolder(QStringLiteral("/srv/ada/Documents/old")));
}
