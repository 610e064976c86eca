#include <gtest/gtest.h>

#include <memory>

#include "base/state/journal_tab_request.h"
#include "base/state/main_tab_shell.h"
#include "base/state/tab_intent.h"
#include "base/state/tab_visibility.h"

using qh::MainTabShell;

namespace {
// Counts a notifier's signals while it lives.
struct Heard {
    template <typename Sender, typename Signal>
    Heard(Sender *sender, Signal signal) {
        QObject::connect(sender, signal, &context, [this] { ++count; });
    }
    QObject context;
    int count = 0;
};
} // namespace

TEST(MainTabShell, WithoutAMountedShellEveryTabOperationDeclinesAndSendsNothing) {
    Heard journal(&qh::journalTabRequest(), &qh::JournalTabRequest::valueChanged);
    Heard dashboard(&qh::dashboardIntent(), &qh::TabIntent::valueChanged);

    EXPECT_FALSE(MainTabShell::isActive());
    EXPECT_EQ(MainTabShell::currentTab(), std::nullopt);
    EXPECT_FALSE(MainTabShell::switchTo("journal"));
    EXPECT_FALSE(MainTabShell::switchTo("journal", 1));
    EXPECT_FALSE(MainTabShell::focusTab("journal", 1, /*focusJournalComposer=*/true));
    EXPECT_FALSE(MainTabShell::focusTab("dashboard"));

    EXPECT_EQ(MainTabShell::currentTab(), std::nullopt);
    EXPECT_EQ(journal.count, 0);
    EXPECT_EQ(dashboard.count, 0);
}

TEST(MainTabShell, IndexOfTabMapsAliasesAndFallsBackToTheJournal) {
    const std::pair<const char *, int> cases[] = {
        {"dashboard", 0}, {"videos", 1}, {"reels", 1}, {"loops", 1}, {"journal", 2},
        {"music", 3},     {"profile", 4}, {"", 2},     {"Music", 2}, {"settings", 2},
    };
    for (const auto &[name, index] : cases) EXPECT_EQ(MainTabShell::indexOfTab(name), index) << name;
}

TEST(TabNotifiers, EveryRequestNotifiesEvenWhenEqualToThePreviousOne) {
    qh::JournalTabRequest request;
    Heard heard(&request, &qh::JournalTabRequest::valueChanged);
    request.request(1, true);
    request.request(1, true);
    EXPECT_EQ(heard.count, 2);
    EXPECT_EQ(request.value(), 2);
    EXPECT_EQ(request.journalTab(), 1);
    EXPECT_TRUE(request.focusComposer());
    request.request(0);
    EXPECT_FALSE(request.focusComposer());

    qh::TabIntent intent;
    Heard sent(&intent, &qh::TabIntent::valueChanged);
    const QVariantMap payload{{"openCharacterDrawer", true}, {"character", "c1"}};
    intent.send(payload);
    intent.send(payload);
    EXPECT_EQ(sent.count, 2);
    EXPECT_EQ(intent.value(), 2);
    EXPECT_EQ(intent.payload(), payload);
}

TEST(TabVisibility, AScreenWithoutAMarkerIsVisibleAndTheNearestMarkerDecides) {
    QQuickItem screen;
    EXPECT_TRUE(qh::TabVisibility::isActive(&screen));
    EXPECT_TRUE(qh::TabVisibility::isActive(nullptr));

    qh::TabVisibility outer;
    qh::TabVisibility inner;
    inner.setParentItem(&outer);
    auto page = std::make_unique<QQuickItem>();
    page->setParentItem(&inner);
    outer.setActive(false);
    EXPECT_TRUE(qh::TabVisibility::isActive(page.get()));
    inner.setActive(false);
    outer.setActive(true);
    EXPECT_FALSE(qh::TabVisibility::isActive(page.get()));
    page->setParentItem(nullptr);
}
