/*
 * Drives LibraryLocationCardState without a window, on real folders in the temporary home. The
 * static text functions are checked first on hand-made values. The change and reset flows then run
 * as tasks: a flow emits confirmRequested, waits for answer(), and after a yes writes to disk and
 * moves the library pointer. A test therefore has to reply to the card's signals while the task
 * runs, or the flow stays waiting.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "features/settings/library_location_card.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;

namespace {

// Looked up at each call, so the path is that of the temporary home in force at that moment. One
// has to exist, as the result of current() is dereferenced unchecked.
QString home() { return TempHome::current()->path(); }

// Makes missing parent folders first, since QFile does not create them. The bytes are on disk on
// return because the destructor of f closes the file. A failed ASSERT leaves this helper only, and
// the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The counts are the same for each kind, so a difference in the wording comes from the kind, the
// free space or the old path. Free space is unset unless given, which keeps the low-space sentence
// out of the other checks.
LibraryFolderInspection inspected(FolderKind kind, std::optional<qint64> free = std::nullopt) {
    LibraryFolderInspection i;
    i.path = QStringLiteral("/media/lib");
    i.kind = kind;
    i.assetCount = 12;
    i.bytes = 1536;
    i.mediaFiles = 25;
    i.freeBytes = free;
    return i;
}

TEST(LibraryLocationCard, TheConfirmationNamesWhatTheFolderHoldsAndWarnsOfLowSpace) {
    using C = LibraryLocationCardState;
    // The body is compared whole below, so this also shows that the current library, /old, is not
    // mentioned when the chosen folder already holds one.
    const auto lib = C::switchConfirmation(inspected(FolderKind::existingLibrary), QStringLiteral("/old"));
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->title, "Use this folder?");
    EXPECT_EQ(lib->confirmLabel, "Use This Library");
    EXPECT_EQ(lib->body, "/media/lib\n\nFound an existing Quarnhold library here:\n\n12 assets · " +
                             LibraryLocationService::formatBytes(1536) + "\n\nQuarnhold will use this library.");

    // With a current library the text ends by saying that it stays where it is. Without one, as in
    // emptyFirst, that paragraph is gone and the body ends after the sentence about starting with
    // no assets.
    const auto empty = C::switchConfirmation(inspected(FolderKind::empty), QStringLiteral("/old/lib"));
    EXPECT_EQ(empty->confirmLabel, "Use Empty Folder");
    EXPECT_TRUE(empty->body.endsWith("\n\nYour current library stays where it is and is NOT moved or deleted:\n/old/lib"));
    const auto emptyFirst = C::switchConfirmation(inspected(FolderKind::empty), std::nullopt);
    EXPECT_EQ(emptyFirst->body, "/media/lib\n\nThis folder is empty, so your library will start with no assets.");

    const auto media = C::switchConfirmation(inspected(FolderKind::unindexedMedia), std::nullopt);
    EXPECT_EQ(media->confirmLabel, "Use This Folder");
    EXPECT_TRUE(media->body.contains("(found at least 25)."));

    // An unusable folder yields no confirmation at all. The flow relies on this: it shows a
    // message in place of the question.
    EXPECT_FALSE(C::switchConfirmation(inspected(FolderKind::unusable), std::nullopt));

    // Exactly 5 GiB free is enough; one byte less is warned of.
    EXPECT_FALSE(C::switchConfirmation(inspected(FolderKind::empty, C::LowSpace), std::nullopt)->body.contains("free on this drive"));
    // The limit is exclusive: LowSpace itself gives no warning, LowSpace - 1 does, and the warning
    // is the last paragraph.
    EXPECT_TRUE(C::switchConfirmation(inspected(FolderKind::empty, C::LowSpace - 1), std::nullopt)
                    ->body.endsWith("\n\nOnly " + LibraryLocationService::formatBytes(C::LowSpace - 1) + " free on this drive."));

    LibraryLocation none;
    EXPECT_EQ(C::statusLineOf(none), "Empty — no assets indexed yet");
    LibraryLocation some;
    some.count = 3;
    some.bytes = 2048;
    EXPECT_EQ(C::statusLineOf(some), "3 assets · " + LibraryLocationService::formatBytes(2048));
}

// Answers every confirmation the card asks with `choice`, after it is on screen.
struct Answering {
    // One "title / button label" entry for each question, so a test can check both the wording and
    // how many were asked.
    QStringList asked;
    QStringList messages;
    QList<QMetaObject::Connection> links;
    // The slots write to this object's lists, and the card outlives each Answering block. Without
    // the disconnect, a later signal would reach lists that are gone.
    ~Answering() {
        for (const auto &l : links) QObject::disconnect(l);
    }
    Answering(LibraryLocationCardState &card, int choice) {
        links << QObject::connect(&card, &LibraryLocationCardState::confirmRequested, &card,
                         [this, &card, choice](const QString &title, const QString &, const QString &label) {
                             asked << title + " / " + label;
                             // The answer is posted, not given inside the signal, so the card is
                             // already waiting when it arrives, as with a real dialog. With the
                             // card as context object, the timer does not fire once the card is
                             // gone.
                             QTimer::singleShot(0, &card, [&card, choice] { card.answer(choice); });
                         });
        links << QObject::connect(&card, &LibraryLocationCardState::messageRequested, &card, [this, &card](const QString &title, const QString &body) {
            messages << title + ": " + body;
            QTimer::singleShot(0, &card, [&card] { card.messageClosed(); });
        });
    }
};

// One card goes through all the steps, so their order matters: the refused and the empty choice
// are checked against the library set by the confirmed one, and the reset needs that library to be
// in place.
TEST(LibraryLocationCard, ChangingTheFolderConfirmsPreparesThenPointsAndResetGoesBack) {
    LibraryLocationCardState card;
    EXPECT_TRUE(card.loading()) << "the first frame says Checking…";
    runTask(card.load());
    EXPECT_FALSE(card.hasLibrary());
    EXPECT_EQ(card.source(), "none");

    // A folder of media not yet in a library: cancelled, nothing is made.
    const QString media = home() + "/Footage";
    // A media file with no _index beside it makes the folder count as media not yet indexed, which
    // is why the button asked about below reads "Use This Folder".
    writeFile(media + "/clip.mp4", "x");
    {
        Answering no(card, 0);
        runTask(card.changeFolder(media));
        EXPECT_EQ(no.asked, QStringList{"Use this folder? / Use This Folder"});
        EXPECT_FALSE(QFileInfo::exists(media + "/_index"));
        EXPECT_FALSE(card.hasLibrary());
    }
    // Dismissed counts as no.
    {
        Answering dismissed(card, -1);
        runTask(card.changeFolder(media));
        EXPECT_FALSE(QFileInfo::exists(media + "/_index"));
    }
    // Confirmed: its catalogue is made, then the pointer; the card shows the new library.
    {
        Answering yes(card, 1);
        bool updated = false;
        QObject::connect(&card, &LibraryLocationCardState::updated, [&] { updated = true; });
        runTask(card.changeFolder(media));
        EXPECT_EQ(yes.messages, QStringList());
        EXPECT_TRUE(QFileInfo(media + "/_index/catalog.jsonl").isFile());
        // The pointer is read back through the service and not from the card, which shows that the
        // choice was stored and not just displayed.
        EXPECT_EQ(LibraryLocationService::_readPointer(), std::optional<QString>(media));
        EXPECT_TRUE(updated);
        EXPECT_EQ(card.path(), media);
        EXPECT_EQ(card.source(), "pointer");
        // The clip in the folder is not counted: confirming makes an empty catalogue and indexes
        // nothing.
        EXPECT_EQ(card.statusLine(), "Empty — no assets indexed yet");
        EXPECT_FALSE(card.busy());
    }
    // An unusable folder is refused with the service's reason and changes nothing.
    {
        Answering yes(card, 1);
        runTask(card.changeFolder(home() + "/does-not-exist"));
        ASSERT_EQ(yes.messages.size(), 1);
        EXPECT_TRUE(yes.messages[0].startsWith("Cannot use that folder: ")) << yes.messages[0].toStdString();
        // The refusal comes before any question, so the yes that Answering holds ready is not
        // used.
        EXPECT_TRUE(yes.asked.isEmpty());
        EXPECT_EQ(card.path(), media);
    }
    // Nothing picked: nothing asked.
    {
        Answering yes(card, 1);
        runTask(card.changeFolder(QString()));
        EXPECT_TRUE(yes.asked.isEmpty() && yes.messages.isEmpty());
    }
    // Use Default with no default library: back to no library, the old one left in place.
    {
        Answering yes(card, 1);
        runTask(card.resetToDefault());
        EXPECT_EQ(yes.asked, QStringList{"Use the default folder? / Use Default"});
        EXPECT_EQ(LibraryLocationService::_readPointer(), std::nullopt);
        EXPECT_FALSE(card.hasLibrary());
        // The reset removes the pointer only. The catalogue made earlier is still there, so the
        // folder could be chosen again as an existing library.
        EXPECT_TRUE(QFileInfo(media + "/_index/catalog.jsonl").isFile());
    }
}

TEST(LibraryLocationCard, ACardClosedWhileItsDialogIsOpenChangesNothingAfterwards) {
    const QString media = home() + "/Empty";
    QDir().mkpath(media);
    // Held by a pointer so that the test can destroy the card in the middle of its own flow.
    auto card = std::make_unique<LibraryLocationCardState>();
    runTask(card->load());
    bool asked = false;
    QString said;
    // Nothing here answers, so the flow stays suspended at the question. A message is kept in
    // said, to explain the failure if the folder was refused instead.
    QObject::connect(card.get(), &LibraryLocationCardState::confirmRequested, [&] { asked = true; });
    QObject::connect(card.get(), &LibraryLocationCardState::messageRequested, [&](const QString &t, const QString &b) { said = t + b; });
    auto flow = card->changeFolder(media);
    QElapsedTimer waited;
    // Waits at most ten seconds, so a question that does not come fails the test instead of
    // hanging it.
    waited.start();
    while (!asked && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    ASSERT_TRUE(asked) << said.toStdString();
    card.reset();
    // The task outlives its card and still has to finish. Running it to the end proves that the
    // resumed flow takes the closed card as a no, leaving neither catalogue nor pointer.
    runTask(std::move(flow));
    EXPECT_FALSE(QFileInfo::exists(media + "/_index"));
    EXPECT_EQ(LibraryLocationService::_readPointer(), std::nullopt);
}

} // namespace
