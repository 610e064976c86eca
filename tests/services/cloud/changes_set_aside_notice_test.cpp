/*
 * Checks the one sentence a user is told when changes made on this computer were set aside for a
 * later change elsewhere, using a table of set-aside lists and the exact notice each must give.
 */
#include <gtest/gtest.h>

#include "services/cloud/changes_set_aside_notice.h"

using namespace qh;
using platform::cloud::ChangeSetAside;

namespace {

TEST(ChangesSetAsideNotice, TellsOfRenamesAndDeletesOfWhatAPersonNamesOnly) {
    // One row: a label for failure output, the changes in the order they were set aside, and the
    // expected text. An empty text means there is nothing to tell.
    struct Case {
        const char *name;
        std::vector<ChangeSetAside> setAside;
        QString notice;
    };
    // In each change the path picks the noun, the field list tells a rename or an entry edit from
    // a mere time update, and the two flags mark a delete made here and a delete made elsewhere.
    // At most one sentence results: changes with nothing a person would name, such as a device or
    // an "updatedAt" alone, are passed over until one qualifies.
    const std::vector<Case> cases = {
        {"a chat's delete", {{"users/u/conversations/c1", {}, true, false}},
         "A chat you deleted here was changed on another computer later, so it was kept."},
        {"a song changed, deleted later", {{"users/u/music_tracks/s", {}, false, true}},
         "A song you changed here was deleted on another computer later, so it stays deleted."},
        {"an entry of a journal day", {{"users/u/journal_entries/2026-01-02", {"entries"}, false, true}},
         "A journal entry you changed here was changed or deleted on another computer later; the later change was kept."},
        {"a recording's name", {{"users/u/recordings/r", {"name"}, false, false}},
         "A recording you renamed here was renamed on another computer later; the later name was kept."},
        {"a chat's title beside its time", {{"users/u/conversations/c1", {"updatedAt", "title"}, false, false}},
         "A chat you renamed here was renamed on another computer later; the later name was kept."},
        {"the first one a person names", {{"users/u/devices/d", {}, true, false}, {"users/u/journal_entries/2026-01-02", {}, true, false}},
         "A journal entry you deleted here was changed on another computer later, so it was kept."},
        {"an entry deleted here, changed later, after its day's time",
         {{"users/u/journal_entries/2026-01-02", {"last_updated"}, false, false}, {"users/u/journal_entries/2026-01-02", {"entries"}, true, false}},
         "A journal entry you deleted here was changed on another computer later, so it was kept."},
        {"only a time kept", {{"users/u/conversations/c1", {"updatedAt"}, false, false}}, {}},
        {"a message inside a chat", {{"users/u/conversations/c1/messages/m", {}, true, false}}, {}},
        {"another collection", {{"users/u/devices/d", {"name"}, false, false}}, {}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(ChangesSetAsideNotice::noticeFor(c.setAside), c.notice) << c.name;
}

} // namespace
