/*
 * Checks how the media library folder is found, measured, inspected and changed, on real files
 * below a temporary home. The search tries the environment variable, then the pointer file in the
 * app's data folder, then the default folder in the product folder, and takes the first that holds
 * _index/catalog.jsonl. Inspecting sorts a folder into library, unindexed media, empty or
 * unusable; preparing one creates the catalogue, and setting it writes the pointer that the next
 * search reads. Several tests expect no library at all, so they need a home without leftovers.
 */
#include <gtest/gtest.h>
#include <QStandardPaths>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "run_task.h"
#include "services/media_tools/library_location_service.h"
#include "temp_home.h"

using namespace qh;
using qh::test::runTask;
using LLS = LibraryLocationService;

namespace {

QString home() { return test::TempHome::current()->path(); }

// Creates missing parent folders and replaces earlier content. A failed ASSERT leaves this helper
// but not the test that called it, which goes on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file and an empty one both give empty bytes, so a test that cares about the difference
// has to check existence itself.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A library folder whose catalogue lists the given lines.
QString makeLibrary(const QString &path, const QByteArray &catalog = "{\"bytes\": 10}\n") {
    writeFile(path + "/_index/catalog.jsonl", catalog);
    return path;
}

// Sets the variable for one scope. The end of the scope removes it and does not bring back an
// earlier value. The name is kept as a bare pointer, so it must outlive the object, as a string
// literal does.
struct EnvVar {
    explicit EnvVar(const char *name, const QByteArray &value) : _name(name) { qputenv(name, value); }
    ~EnvVar() { qunsetenv(_name); }
    const char *_name;
};

// Where the person's choice is kept: the app's data folder, out of the agent's reach.
QString pointerFile() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/library.json"; }

} // namespace

TEST(LibraryLocationResolve, TakesTheFirstCandidateWithACatalogueAndReadsEveryPointerForm) {
    const QString product = home() + "/Quarnhold";
    const QString pointer = pointerFile();
    const QString elsewhere = makeLibrary(home() + "/Elsewhere");
    struct Case {
        const char *name;
        QByteArray pointerText; // empty: no pointer file
        bool defaultLibrary;
        LibrarySource source;
        QString path;
    };
    // The byte-order mark, the blanks and the closing slash are dropped, and a relative path
    // starts at the product folder. A number or a null path names no folder, so the search goes on
    // to the default.
    const Case cases[] = {
        {"bare path with a byte-order mark", "\xEF\xBB\xBF  " + elsewhere.toUtf8() + "\n", true, LibrarySource::pointer, elsewhere},
        {"JSON string", "\"" + elsewhere.toUtf8() + "/\"", true, LibrarySource::pointer, elsewhere},
        {"relative path in an object", "{\"path\": \"rel/lib\"}", false, LibrarySource::pointer, product + "/rel/lib"},
        {"JSON number", "42", true, LibrarySource::defaultPath, product + "/library"},
        {"object with a null path", "{\"path\": null}", true, LibrarySource::defaultPath, product + "/library"},
        {"no pointer, default without _index", "", false, LibrarySource::none, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both places are cleared so that no case sees the files of the one before. The other
        // library lies outside the product folder and stays.
        QDir(product).removeRecursively();
        QFile::remove(pointer);
        if (!c.pointerText.isEmpty()) writeFile(pointer, c.pointerText);
        if (c.defaultLibrary) makeLibrary(product + "/library", "{\"bytes\": 1}\n{\"bytes\": 2}\n");
        else QDir().mkpath(product + "/library"); // exists, but is no library
        // The relative target lies inside the product folder, which was removed above, so its
        // catalogue has to be made anew here.
        if (c.source == LibrarySource::pointer && c.path.startsWith(product)) makeLibrary(c.path);
        const LibraryLocation got = runTask(LLS::resolve());
        EXPECT_EQ(got.source, c.source);
        EXPECT_EQ(got.path.value_or(QString()), c.path);
        if (c.source == LibrarySource::none) EXPECT_EQ(got.count + got.bytes, 0);
        // The default catalogue has two lines with sizes 1 and 2, hence a count of 2 and 3 bytes.
        if (c.source == LibrarySource::defaultPath) EXPECT_EQ(std::make_pair(got.count, got.bytes), std::make_pair(qint64(2), qint64(3)));
    }
}

TEST(LibraryLocationResolve, AnEnvironmentFolderWithoutCatalogueDoesNotHideThePointer) {
    const QString pointed = makeLibrary(home() + "/Pointed");
    writeFile(pointerFile(), "{\"path\": \"" + pointed.toUtf8() + "\"}");
    QDir().mkpath(home() + "/EnvNoIndex");
    {
        EnvVar env("QUARNHOLD_MEDIA_LIBRARY", (home() + "/EnvNoIndex").toUtf8());
        EXPECT_EQ(runTask(LLS::resolve()).source, LibrarySource::pointer);
    }
    const QString envLib = makeLibrary(home() + "/EnvLib");
    // Blanks around the value are trimmed and the path is cleaned as text: "sub" does not exist,
    // yet "EnvLib/sub/..//" comes out as EnvLib. The pointer file is still there, so this also
    // shows that the environment goes first.
    EnvVar env("QUARNHOLD_MEDIA_LIBRARY", ("  " + home() + "/EnvLib/sub/..//").toUtf8());
    const LibraryLocation got = runTask(LLS::resolve());
    EXPECT_EQ(got.source, LibrarySource::env);
    EXPECT_EQ(got.path.value_or(QString()), envLib);
}

TEST(LibraryLocationCatalogue, CountsEveryNonBlankLineAndOnlyNumericSizes) {
    // A null "bytes" counts as absent, so "size" gives 50, and 2.9 is cut to 2. A line that is no
    // JSON object still counts as an entry but adds no bytes.
    const QString lib = makeLibrary(home() + "/Lib",
                                    "{\"bytes\": 100}\n"
                                    "   \n"
                                    "{\"bytes\": null, \"size\": 50}\n"
                                    "not json at all\n"
                                    "{\"bytes\": \"999\", \"size\": 7}\n"
                                    "{\"size\": 2.9}\n"
                                    "[1, 2]\n");
    // 6 non-blank lines; 100 + 50 + 2 (the text "999" adds nothing, and hides "size")
    EXPECT_EQ(LLS::_catalogStats(lib), std::make_pair(qint64(6), qint64(152)));
    EXPECT_EQ(LLS::_catalogStats(home() + "/NoSuchLib"), std::make_pair(qint64(0), qint64(0)));
}

TEST(LibraryLocationFormat, BytesForDisplay) {
    // Below 10 a unit shows one decimal, from 10 on none. The unit is picked before rounding:
    // 1048575 bytes are 1023.999 KB and show as "1024 KB", not "1.0 MB". TB is the last unit, so
    // 2^50 bytes show as "1024 TB".
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 B"}, {-5, "0 B"}, {512, "512 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
        {10 * 1024, "10 KB"}, {1024 * 1024 - 1, "1024 KB"}, {qint64(5) << 30, "5.0 GB"}, {qint64(1) << 50, "1024 TB"},
    };
    for (const auto &[count, text] : cases) EXPECT_EQ(LLS::formatBytes(count), QString(text)) << count;
}

TEST(LibraryLocationInspect, RefusesWhatCannotBeUsedWithItsReason) {
    struct Case {
        QString path;
        const char *reason;
    };
    const Case cases[] = {
        {"   ", "No folder selected."},
        {"relative/folder", "Please choose a full folder path."},
        {home() + "/gone", "That folder does not exist."},
        {"/proc", "Quarnhold cannot write to that folder. Pick one you own, such as a folder in your user directory or on an external drive."},
    };
    for (const Case &c : cases) {
        const LibraryFolderInspection got = runTask(LLS::inspect(c.path));
        EXPECT_EQ(got.kind, FolderKind::unusable) << c.path.toStdString();
        EXPECT_EQ(got.reason.value_or(QString()), QString(c.reason));
        // The path comes back as it was given, even when it is just blanks.
        EXPECT_EQ(got.path, c.path);
        EXPECT_FALSE(got.freeBytes);
    }
}

TEST(LibraryLocationInspect, ScansABoundedNumberOfMediaFilesAndLeavesNoProbe) {
    const QString top = home() + "/Top";
    // Upper-case extensions count as media, so all 30 clips are expected.
    for (int i = 0; i < 30; ++i) writeFile(top + QString("/clip%1.MP4").arg(i), "x");
    writeFile(top + "/.png", "hidden name without extension");
    writeFile(top + "/notes.txt", "x");
    // None of the last three entries adds to the 30: a name that is just ".png" has no extension,
    // a text file is no media, and the link would count clip0 twice.
    QFile::link(top + "/clip0.MP4", top + "/link.mp4");

    const QString nested = home() + "/Nested";
    // Four folders with 20 files each make 80, but 25 are reported. The 30 files directly in Top
    // are all counted, so the bound is not a plain cap of 25 on the total.
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 20; ++i) writeFile(nested + QString("/d%1/s%2.wav").arg(d).arg(i), "x");

    const QString docs = home() + "/Docs";
    writeFile(docs + "/a.txt", "x");
    writeFile(docs + "/b.pdf", "x");

    const QString lib = makeLibrary(home() + "/Lib", "{\"bytes\": 4}\n{\"size\": 6}\n");

    struct Case {
        QString path;
        FolderKind kind;
        qint64 media;
    };
    for (const Case &c : {Case{top, FolderKind::unindexedMedia, 30}, Case{nested, FolderKind::unindexedMedia, 25},
                          Case{docs, FolderKind::empty, 0}, Case{lib, FolderKind::existingLibrary, 0}}) {
        SCOPED_TRACE(c.path.toStdString());
        const LibraryFolderInspection got = runTask(LLS::inspect(c.path));
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.mediaFiles, c.media);
        EXPECT_FALSE(got.reason);
        ASSERT_TRUE(got.freeBytes);
        EXPECT_GT(*got.freeBytes, 0);
        EXPECT_FALSE(QFileInfo::exists(c.path + "/.quarnhold-write-test"));
    }
    const LibraryFolderInspection existing = runTask(LLS::inspect(lib));
    // Two catalogue lines, with 4 from "bytes" and 6 from "size", make 10.
    EXPECT_EQ(std::make_pair(existing.assetCount, existing.bytes), std::make_pair(qint64(2), qint64(10)));
}

TEST(LibraryLocationInspect, ProtectedFoldersAreKnownByTheirPlaceInHome) {
    for (const QString &p : {home() + "/Desktop", home() + "/documents/Sub", home() + "/Downloads/x"})
        EXPECT_TRUE(LLS::_isProtected(p)) << p.toStdString();
    // "Desktops" merely begins like a protected name, and "/Desktop" lies outside the home folder.
    // Above, "documents" matches despite its small letter, and subfolders are covered too.
    for (const QString &p : {home() + "/Desktops", home() + "/Music", QString("/Desktop")})
        EXPECT_FALSE(LLS::_isProtected(p)) << p.toStdString();
    // Here every grant reads as given, so an empty Desktop goes on to the normal checks.
    QDir().mkpath(home() + "/Desktop");
    EXPECT_EQ(LLS::_countEntries(home() + "/Desktop"), 0);
    EXPECT_EQ(runTask(LLS::inspect(home() + "/Desktop")).kind, FolderKind::empty);
    writeFile(home() + "/Desktop/a.txt", "x");
    EXPECT_EQ(LLS::_countEntries(home() + "/Desktop"), 1);
}

TEST(LibraryLocationFreeSpace, ReadsTheAvailableBlocksOfDf) {
    // The result is the fourth field of the row below the heading, times 1024: 600 blocks give
    // 614400 bytes. A long device name wraps the row, and then neither part has a number in fourth
    // place, so there is no result. A single line is taken as the heading.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/sda1  1000  400  600  40% /\n", 600 * 1024},
        {"Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/a-very-long-name\n  1000 400 77 40% /\n", std::nullopt},
        {"Filesystem 1K-blocks Used Available\nx 1 2 3\n  \n", 3 * 1024},
        {"x 1 2 3 4", std::nullopt},
        {"head\nx 1 2 lots 4", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[out, want] : cases) EXPECT_EQ(LLS::_parseFreeSpace(out), want) << out;
    const auto real = runTask(LLS::_freeSpace(home()));
    ASSERT_TRUE(real);
    EXPECT_GT(*real, 0);
    // The figure comes from blocks of 1024 bytes, so it divides evenly.
    EXPECT_EQ(*real % 1024, 0);
}

TEST(LibraryLocationResolve, APointerFileInTheProductFolderIsNotBelieved) {
    // The agent writes the product folder: it could make a library there and point the app at it.
    const QString planted = makeLibrary(home() + "/Quarnhold/planted");
    writeFile(home() + "/Quarnhold/library.json", "{\"path\": \"" + planted.toUtf8() + "\"}");
    EXPECT_EQ(runTask(LLS::resolve()).source, LibrarySource::none);
    EXPECT_NE(LLS::pointerFilePath().value_or(QString()), home() + "/Quarnhold/library.json");
}

// These calls return an empty optional on success and a message on failure, so EXPECT_FALSE here
// means that the call worked. The steps build on each other and must stay in this order.
TEST(LibraryLocationChange, SetsResetsAndPreparesOnlyThePointerAndTheCatalogue) {
    const QString pointer = pointerFile();
    const QString chosen = home() + "/New Lib";
    QDir().mkpath(chosen);

    // A folder that vanished after it was inspected is refused and the pointer is left alone.
    EXPECT_EQ(runTask(LLS::setLocation(home() + "/vanished")).value_or(QString()), QString("That folder does not exist."));
    EXPECT_FALSE(QFileInfo::exists(pointer));

    // Preparing comes before setting: without a catalogue the search would pass the chosen folder
    // over.
    EXPECT_FALSE(runTask(LLS::initialiseEmptyLibrary(chosen)));
    EXPECT_TRUE(QFileInfo(chosen + "/_index/catalog.jsonl").isFile());
    EXPECT_FALSE(runTask(LLS::setLocation(chosen + "/")));
    // The file keeps the path as it was typed, closing slash included. The slash is dropped later,
    // when the location is resolved.
    EXPECT_EQ(readFile(pointer), "{\n  \"path\": \"" + chosen.toUtf8() + "/\"\n}\n");
    EXPECT_EQ(LLS::_readPointer().value_or(QString()), chosen + "/");
    LibraryLocation now = runTask(LLS::resolve());
    EXPECT_EQ(now.source, LibrarySource::pointer);
    EXPECT_EQ(now.path.value_or(QString()), chosen);
    EXPECT_EQ(now.count, 0);

    // A catalogue already there is kept as it is.
    writeFile(chosen + "/_index/catalog.jsonl", "{\"bytes\": 5}\n");
    EXPECT_FALSE(runTask(LLS::initialiseEmptyLibrary(chosen)));
    EXPECT_EQ(readFile(chosen + "/_index/catalog.jsonl"), "{\"bytes\": 5}\n");

    EXPECT_FALSE(runTask(LLS::resetToDefault()));
    // A reset keeps the file and writes a null path, which reads as no choice. The default folder
    // was never made in this test, so the search then finds nothing.
    EXPECT_EQ(readFile(pointer), "{\n  \"path\": null\n}\n");
    EXPECT_TRUE(QFileInfo(chosen + "/_index/catalog.jsonl").isFile()); // the old library stays
    EXPECT_EQ(runTask(LLS::resolve()).source, LibrarySource::none);
    EXPECT_FALSE(runTask(LLS::resetToDefault())); // nothing to reset is no failure

    // Just the fixed opening of 31 characters is compared, with its final space; the rest of the
    // message is left open.
    EXPECT_EQ(runTask(LLS::initialiseEmptyLibrary("/proc/nope")).value_or(QString()).left(31), QString("Could not prepare that folder: "));
}

TEST(LibraryLocationChange, WithoutHomeThereIsNoPointer) {
    const QByteArray saved = qgetenv("HOME");
    // The variable belongs to the whole process, so the last line puts it back. The checks between
    // are EXPECT and not ASSERT, because an early exit would leave later tests without a home.
    qunsetenv("HOME");
    EXPECT_FALSE(LLS::appHome());
    EXPECT_FALSE(LLS::pointerFilePath());
    // If a missing home were treated as an empty text, home plus "/Desktop" would match this path
    // and it would wrongly count as protected.
    EXPECT_FALSE(LLS::_isProtected("/Desktop"));
    EXPECT_EQ(runTask(LLS::resetToDefault()).value_or(QString()), QString("Could not find your Quarnhold home folder."));
    EXPECT_EQ(runTask(LLS::resolve()).source, LibrarySource::none);
    qputenv("HOME", saved);
}
