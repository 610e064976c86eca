/*
 * Checks how libraries are opened by name at run time, asked about without being opened, and
 * closed again, and that the app neither links nor loads its optional ones at start. What is
 * loaded is state of the whole process, so a lookup here also sees what other tests or libraries
 * have opened. The tests therefore look for a symbol before opening its library and again
 * afterwards, and the link check reads the app library's own dynamic section instead.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <link.h>
#include <string>
#include <vector>
#include "platform/media/media_engine.h"
#include "platform/os/shared_library.h"

using namespace qh::platform;

namespace {

TEST(SharedLibrary, OpensTheFirstNameThatLoadsAndGivesItsFunctions) {
    struct Case {
        const char *what;
        std::initializer_list<const char *> names;
        const char *symbol;
        bool loads;
        bool resolves;
        // Text the error must contain when resolving fails: the last name tried if no library
        // loads, the symbol if the library loads without it. Successful cases leave it empty, as
        // their error must be empty.
        const char *errorHas;
    };
    const Case cases[] = {
        {"present", {"libm.so.6"}, "cos", true, true, ""},
        {"first missing, second present", {"libqh-not-here.so.9", "libm.so.6"}, "cos", true, true, ""},
        {"none present", {"libqh-not-here.so.9", "libqh-gone.so.1"}, "cos", false, false, "libqh-gone.so.1"},
        {"present without the symbol", {"libm.so.6"}, "qh_no_such_function", true, false, "qh_no_such_function"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SharedLibrary lib(c.names);
        EXPECT_EQ(lib.loaded(), c.loads);
        double (*fn)(double) = nullptr;
        EXPECT_EQ(lib.resolve(fn, c.symbol), c.resolves);
        EXPECT_EQ(fn != nullptr, c.resolves);
        if (c.resolves) {
            // Calling it shows that the pointer really is the function asked for: cos(0) is 1.
            EXPECT_DOUBLE_EQ(fn(0.0), 1.0);
            EXPECT_TRUE(lib.error().isEmpty()) << lib.error().toStdString();
        } else {
            EXPECT_TRUE(lib.error().contains(QLatin1String(c.errorHas))) << lib.error().toStdString();
        }
    }
}

TEST(SharedLibrary, TheFileOfALoadedFunctionIsItsLibrary) {
    const QString file = libraryFileOf(reinterpret_cast<const void *>(&libraryFileOf));
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("libApp.so"));
    EXPECT_TRUE(QFileInfo::exists(file));
    // A stack address lies in no loaded library, so the answer must be empty, not some nearby
    // file.
    int onTheStack = 0;
    EXPECT_TRUE(libraryFileOf(&onTheStack).isEmpty());
}

// The features' libraries are not loaded with the app: only their first use opens them, and
// asking whether one is loaded does not load it.
TEST(SharedLibrary, AFeaturesLibraryIsLoadedOnlyWhenOpened) {
    for (const auto &[library, symbol] : {std::pair{"libespeak-ng.so.1", "espeak_Synth"}, std::pair{"libpocketsphinx.so.3", "ps_init"},
                                          std::pair{"libgstreamer-1.0.so.0", "gst_init"}, std::pair{"libyuv.so.0", "ARGBToI420"},
                                          std::pair{"libXtst.so.6", "XTestFakeKeyEvent"}, std::pair{"libgumbo.so.1", "gumbo_parse"}}) {
        SCOPED_TRACE(library);
        EXPECT_EQ(symbolIfLoaded(library, symbol), nullptr) << "loaded with the app";
        // The same question twice: had the first lookup opened the library, this one would find
        // the symbol.
        EXPECT_EQ(symbolIfLoaded(library, symbol), nullptr) << "loaded by asking";
        SharedLibrary lib({library});
        ASSERT_TRUE(lib.loaded()) << lib.error().toStdString();
        EXPECT_NE(symbolIfLoaded(library, symbol), nullptr);
        lib.close();
    }
    EXPECT_NE(symbolIfLoaded("libm.so.6", "cos"), nullptr);
    EXPECT_EQ(symbolIfLoaded("libqh-not-here.so.9", "cos"), nullptr);
}

// A library held only while a feature is in use leaves the process when its owner closes it.
TEST(SharedLibrary, ClosingDropsTheLibraryAndWhatItGave) {
    const std::pair<const char *, const char *> candidates[] = {
        {"libsonic.so.0", "sonicCreateStream"}, {"libpcaudio.so.0", "create_audio_device_object"},
        {"libXtst.so.6", "XTestFakeKeyEvent"}, {"libgumbo.so.1", "gumbo_parse"}};
    // The library must not be loaded yet: if something else held it too, closing this handle would
    // not unload it and the lookup after close() would still find the symbol. If libsonic.so.0 is
    // loaded, for example, libpcaudio.so.0 is tried next.
    const auto unused = std::find_if(std::begin(candidates), std::end(candidates),
                                     [](const auto &c) { return symbolIfLoaded(c.first, c.second) == nullptr; });
    ASSERT_NE(unused, std::end(candidates)) << "every candidate is already loaded in this process";
    SharedLibrary lib({unused->first});
    void (*fn)() = nullptr;
    ASSERT_TRUE(lib.resolve(fn, unused->second)) << lib.error().toStdString();
    EXPECT_NE(symbolIfLoaded(unused->first, unused->second), nullptr);
    // From here on the address in fn may point into unmapped code, so it must not be called.
    lib.close();
    EXPECT_FALSE(lib.loaded());
    EXPECT_EQ(symbolIfLoaded(unused->first, unused->second), nullptr) << unused->first;
    EXPECT_FALSE(lib.resolve(fn, unused->second));
    lib.close();  // a second close is harmless
}

// The libraries the app itself names, read from its loaded dynamic section.
std::vector<std::string> librariesTheAppNames() {
    struct Found {
        std::string file;
        std::vector<std::string> needed;
    } found{libraryFileOf(reinterpret_cast<const void *>(&libraryFileOf)).toStdString(), {}};
    // The callback is a plain function pointer and cannot capture, so found travels through the
    // data argument: the file to look for goes in, the needed names come out. Returning 0 moves on
    // to the next loaded object, 1 ends the walk.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *f = static_cast<Found *>(data);
            if (!info->dlpi_name || f->file != info->dlpi_name) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
                const auto *dyn = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                const char *strings = nullptr;
                // Two passes, because a DT_NEEDED entry holds only an offset into the string
                // table, whose own entry may come later. The table's address is used without
                // adding dlpi_addr, which relies on the loader having relocated that entry in
                // place, as glibc commonly does.
                for (const auto *d = dyn; d->d_tag != DT_NULL; ++d)
                    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char *>(d->d_un.d_ptr);
                for (const auto *d = dyn; strings && d->d_tag != DT_NULL; ++d)
                    if (d->d_tag == DT_NEEDED) f->needed.emplace_back(strings + d->d_un.d_val);
            }
            return 1;
        },
        &found);
    return found.needed;
}

// What the start does not use is not named by the app, so the loader neither maps nor relocates
// it before the first frame; the first call into it opens it.
TEST(SharedLibrary, TheAppNamesNoLibraryItOpensOnFirstUse) {
    const std::vector<std::string> needed = librariesTheAppNames();
    // An empty list would let every absence check below pass without proving anything; finding Qt
    // Core shows that the names were read properly.
    ASSERT_FALSE(needed.empty());
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libQt6Core.so.6"), needed.end());
    for (const char *late : {"libcrypto.so.3", "libssl.so.3", "libQt6Multimedia.so.6", "libgumbo.so.1", "libespeak-ng.so.1"}) {
        SCOPED_TRACE(late);
        EXPECT_EQ(std::find(needed.begin(), needed.end(), late), needed.end());
    }
}

// Qt Multimedia (and the sound libraries under it) comes with the first player, not with the app.
TEST(SharedLibrary, QtMultimediaComesWithTheFirstPlayer) {
    const char *library = "libQt6Multimedia.so.6";
    // C++ symbols are looked up by their mangled names; this one is
    // QMediaPlayer::staticMetaObject, data that is only checked for presence.
    const char *symbol = "_ZN12QMediaPlayer16staticMetaObjectE";
    EXPECT_EQ(symbolIfLoaded(library, symbol), nullptr) << "loaded with the app";
    std::unique_ptr<qh::media::Player> player(qh::media::Player::create());
    ASSERT_TRUE(qh::media::unavailableReason().isEmpty()) << qh::media::unavailableReason().toStdString();
    EXPECT_NE(symbolIfLoaded(library, symbol), nullptr);
}

} // namespace
