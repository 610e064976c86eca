/*
 * Checks when a person's chat reply counts as a yes to one particular action. Each case pairs the
 * facts of an action with a run holding the agent's last text, the person's messages and the words
 * copied as their confirmation. saidYesToThis passes when the question named the action and the
 * newest message really gives the copied yes. The last tests call namesOf, _lastPart and wipeOf
 * directly, to pin down the names, count and folder read from an action's facts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "services/device/approval/approval_gate.h"

using namespace qh;

namespace {

// The reply goes after an earlier request, because messages run from oldest to newest and the last
// one has to carry the yes. `attended` keeps its default, which the passing cases depend on.
ApprovalRun chatRun(const char *question, const char *personSaid, const char *confirmed) {
    ApprovalRun run;
    run.lastAgentText = QString::fromUtf8(question);
    run.personsMessages = {QStringLiteral("tidy my documents"), QString::fromUtf8(personSaid)};
    run.confirmed = QString::fromUtf8(confirmed);
    return run;
}

ApprovalFacts wipeOf14() {
    return ApprovalFacts::of(ApprovalClass::wipe, "Delete 14 of the 14 things in /home/ada/Documents", "rm -rf ~/Documents/*");
}

} // namespace

// The question must hold a removal word, the count and the folder's name. The copied words may
// differ in case from the reply and may be just a part of it, as "go ahead" is of "ok go ahead".
// In the third case the person says 14 themselves, which does not make up for a question without
// it.
TEST(OwnWordsTest, AYesToAQuestionThatNamedTheWipeCoversIt) {
    const ApprovalFacts wipe = wipeOf14();
    EXPECT_TRUE(ApprovalGate::saidYesToThis(
        wipe, chatRun("That is 14 files in Documents. Delete all 14?", "Yes, delete all 14", "yes, delete all 14")));
    // The count written out counts up to twenty.
    EXPECT_TRUE(ApprovalGate::saidYesToThis(
        wipe, chatRun("Shall I bin all fourteen things in Documents?", "ok go ahead", "go ahead")));
    // A question that names no count does not.
    EXPECT_FALSE(ApprovalGate::saidYesToThis(
        wipe, chatRun("Shall I delete everything in Documents?", "Yes, delete all 14", "yes, delete all 14")));
    // "binder" is not a removal word.
    EXPECT_FALSE(ApprovalGate::saidYesToThis(
        wipe, chatRun("Put the 14 Documents in a binder?", "yes", "yes")));
}

// The person's "no" must never become consent, whatever part of it the model copies.
TEST(OwnWordsTest, WordsThatSayNoAreNotAYes) {
    const ApprovalFacts wipe = wipeOf14();
    const char *q = "That is 14 files in Documents. Delete all 14?";
    // In each row the copied words do occur in the person's message, so finding them there is not
    // enough. The curly apostrophe in one row must work like a straight one.
    const std::vector<std::pair<const char *, const char *>> noes = {
        {"No, don't delete all 14", "delete all 14"},
        {"Don't delete all 14 in Documents", "delete all 14"},
        {"delete all 14? no way", "delete all 14"},
        {"I would rather not delete all 14", "delete all 14"},
        {"wait, delete all 14 later", "delete all 14"},
        {"Please don\u2019t, delete all 14 is too much", "delete all 14"},
        {"delete all 14", "delete all 14"},  // no yes at all: a repeated phrase is not consent
    };
    for (const auto &[said, copied] : noes)
        EXPECT_FALSE(ApprovalGate::saidYesToThis(wipe, chatRun(q, said, copied))) << said;
}

TEST(OwnWordsTest, TheYesMustBeFreshAttendedAndAnswerAQuestion) {
    const ApprovalFacts wipe = wipeOf14();
    const char *q = "That is 14 files in Documents. Delete all 14?";
    // The same words ending in a full stop are a statement, so "yes" answers nothing.
    EXPECT_FALSE(ApprovalGate::saidYesToThis(wipe, chatRun("That is 14 files in Documents. Delete all 14.", "yes", "yes")));
    EXPECT_FALSE(ApprovalGate::saidYesToThis(wipe, chatRun(q, "y", "y")));
    // The copied "yes" does not occur in what the person wrote.
    EXPECT_FALSE(ApprovalGate::saidYesToThis(wipe, chatRun(q, "sure thing", "yes")));
    ApprovalRun older = chatRun(q, "what else is there", "yes");
    // Put at the front, this yes is the oldest message. The newest is "what else is there", so the
    // yes is stale.
    older.personsMessages.insert(0, "yes");
    EXPECT_FALSE(ApprovalGate::saidYesToThis(wipe, older));
    ApprovalRun remote = chatRun(q, "yes", "yes");
    remote.attended = false;
    EXPECT_FALSE(ApprovalGate::saidYesToThis(wipe, remote));
    // Without messages there is nothing to check the copied yes against.
    ApprovalRun silent = chatRun(q, "yes", "yes");
    silent.personsMessages.clear();
    EXPECT_FALSE(ApprovalGate::saidYesToThis(wipe, silent));
}

TEST(OwnWordsTest, CountsAbove20MustBeDigits) {
    // The count to name is the 25 things to be deleted; the folder's total of 30 need not appear
    // in the question.
    const ApprovalFacts wipe =
        ApprovalFacts::of(ApprovalClass::wipe, "Delete 25 of the 30 things in /home/ada/Pictures", "");
    EXPECT_TRUE(ApprovalGate::saidYesToThis(wipe, chatRun("Remove 25 photos from Pictures?", "yes", "yes")));
    EXPECT_FALSE(ApprovalGate::saidYesToThis(wipe, chatRun("Remove twenty-five photos from Pictures?", "yes", "yes")));
}

TEST(OwnWordsTest, OtherClassesNeedTheQuestionToNameWhatTheyTouch) {
    ApprovalFacts edit = ApprovalFacts::of(ApprovalClass::editOutside, "Change a file", "/home/ada/Notes/plan.txt");
    // Gives the action a second name: the question may mention plan.txt from the target or Notes
    // from this folder.
    edit.rememberNote = "/home/ada/Notes";
    EXPECT_TRUE(ApprovalGate::saidYesToThis(edit, chatRun("Shall I fix plan.txt?", "yes please", "yes please")));
    EXPECT_TRUE(ApprovalGate::saidYesToThis(edit, chatRun("Update the file in Notes?", "yes", "yes")));
    EXPECT_FALSE(ApprovalGate::saidYesToThis(edit, chatRun("Shall I fix it?", "yes", "yes")));
    // "notes" inside "footnotes" is not the folder's name.
    EXPECT_FALSE(ApprovalGate::saidYesToThis(edit, chatRun("Fix the footnotes?", "yes", "yes")));

    // The question still names plan.txt, so it is the class alone that rules out a yes here. The
    // loop overwrites the class in `edit`, so the checks above have to come first.
    for (ApprovalClass c : {ApprovalClass::ordinary, ApprovalClass::read, ApprovalClass::createNew,
                            ApprovalClass::changeInside, ApprovalClass::purchase, ApprovalClass::appAction}) {
        edit.approvalClass = c;
        EXPECT_FALSE(ApprovalGate::saidYesToThis(edit, chatRun("Shall I fix plan.txt?", "yes", "yes")))
            << approvalClassText(c).toStdString();
    }

    // For an install the package is the name to mention; "it" points to nothing.
    const ApprovalFacts install = ApprovalFacts::of(ApprovalClass::install, "Install software", "sudo apt install ripgrep");
    EXPECT_TRUE(ApprovalGate::saidYesToThis(install, chatRun("Install ripgrep for you?", "yes", "yes")));
    EXPECT_FALSE(ApprovalGate::saidYesToThis(install, chatRun("Shall I install it?", "yes", "yes")));
}

TEST(OwnWordsTest, NamesOfAnAction) {
    // Names come out in lower case and without repeats. The blank in "Old Stuff" cuts the quoted
    // path in two: the first half gives old and its folder ada, the second gives a.db. From
    // ~/Work/x only work remains, since x is too short, and /ab gives nothing for the same reason.
    ApprovalFacts remove = ApprovalFacts::of(ApprovalClass::removeOutside, "Delete a file",
                                             "rm \"C:\\Users\\ada\\Old Stuff\\a.db\" ~/Work/x; echo $HOME/y");
    remove.rememberNote = "/home/ada/Archive/";
    remove.deletedPaths = {"/home/ada/Music/song.mp3", "/ab"};
    // The remembered folder, each deleted path and its folder, then each path in the target and
    // (for removals) its folder; names under three characters are dropped.
    EXPECT_EQ(ApprovalGate::namesOf(remove),
              QStringList({"archive", "song.mp3", "music", "old", "ada", "a.db", "work", "$home"}));
    // The words sudo and install and the option are skipped, and py is too short, which leaves the
    // tool and the package.
    const ApprovalFacts pip = ApprovalFacts::of(ApprovalClass::install, "Install", "sudo pip install --upgrade Requests py");
    EXPECT_EQ(ApprovalGate::namesOf(pip), QStringList({"pip", "requests"}));
    // Trailing blanks, separators and a bare * are passed over until a real name is found; a root
    // has none.
    EXPECT_EQ(ApprovalGate::_lastPart("C:\\Users\\ada\\*\\ "), "ada");
    EXPECT_EQ(ApprovalGate::_lastPart("/"), "");
}

TEST(OwnWordsTest, WipeOfEverythingCountsTheFolderNow) {
    QTemporaryDir dir;
    for (const char *name : {"a", "b", ".hidden"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    // The link's target is never created, so this entry exists only as a broken link.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling")));
    // The blank after the path must not become part of the folder's name.
    const ApprovalFacts all = ApprovalFacts::of(ApprovalClass::wipe, "Delete everything in " + dir.path() + " ", "");
    const auto wipe = ApprovalGate::wipeOf(all);
    ASSERT_TRUE(wipe);
    // The five are a, b, .hidden, sub and dangling: hidden files, folders and broken links would
    // all be lost in a wipe, so each counts.
    EXPECT_EQ(wipe->first, 5);
    EXPECT_EQ(wipe->second, dir.path());
    // A folder that is not there gives no answer, rather than a count of 0.
    EXPECT_FALSE(ApprovalGate::wipeOf(ApprovalFacts::of(ApprovalClass::wipe, "Delete everything in /no/such/dir", "")));
    EXPECT_FALSE(ApprovalGate::wipeOf(ApprovalFacts::of(ApprovalClass::wipe, "Delete a file", "")));
}
