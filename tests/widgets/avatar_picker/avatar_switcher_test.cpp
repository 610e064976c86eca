/*
 * Checks how a person's current avatar is shown and switched. The plain tests feed values straight
 * to the decision functions: which state the tile takes, the face's letter, filtering and the
 * empty lines. The fixture tests open the real picker through a navigator the test owns, with a
 * scripted avatar service in the registry, and then drive the sheet's controller or the loaded
 * QML. A switch waits on a manual clock that moves only through settle(), so a test can look at
 * the sheet while the switch is still running.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/avatar/current_avatar_service.h"
#include "widgets/avatar_picker/avatar_face_text.h"
#include "widgets/avatar_picker/avatar_picker_controller.h"
#include "widgets/avatar_picker/avatar_switcher_tile_model.h"
#include "widgets/current_profile_feed.h"

using namespace qh;
using namespace std::chrono_literals;
using Mode = AvatarSwitcherTileModel::Mode;
using platform::cloud::CloudMap;

namespace {

AvatarOption avatar(const QString &id, const QString &name, const QString &description = {}) {
    return AvatarOption{id, name, QString(), description};
}

// Ids and names count from zero: avatars(7) gives a0 "Avatar 0" up to a6 "Avatar 6".
QList<AvatarOption> avatars(int n) {
    QList<AvatarOption> list;
    for (int i = 0; i < n; ++i) list << avatar(QStringLiteral("a%1").arg(i), QStringLiteral("Avatar %1").arg(i));
    return list;
}

// Switches after 100 ms on the manual clock with the scripted result, recording each ask.
class ScriptedAvatars : public CurrentAvatarService {
public:
    // Read only after the wait, so a test can still change it while a switch is running.
    bool succeed = true;
    // Filled before the wait, so it also holds the switches that go on to fail.
    QStringList switched;
    // The option is taken by value because the coroutine needs it again after the wait, when the
    // caller's object may be gone. The current id changes only on success.
    QCoro::Task<bool> select(AvatarOption option) override {
        switched << option.id;
        auto waiting = platform::sleepFor(100ms);
        co_await std::move(waiting);
        if (succeed) setCurrentAvatarId(option.id);
        co_return succeed;
    }
};

// The order of the members matters: nav is built from registry, so registry has to stand above it,
// and it is then destroyed after nav.
struct AvatarPickerTest : ::testing::Test {
    platform::ScopedManualClock clock;
    platform::Registry registry;
    platform::Navigator nav{registry};
    // Shared with the registry, so a test scripts and reads the same object the picker asks.
    std::shared_ptr<ScriptedAvatars> service = std::make_shared<ScriptedAvatars>();

    AvatarPickerTest() {
        platform::Navigator::setInstance(&nav);
        nav.addRoute(platform::Route{AvatarPickerController::manageRoute()});
        platform::Registry::instance().put<CurrentAvatarService>(service);
    }
    // The global pointer is cleared here, before the members go; otherwise it would still point at
    // the destroyed nav.
    ~AvatarPickerTest() override { platform::Navigator::setInstance(nullptr); }
    // The first drain lets queued work reach its sleep before the time moves, so that the sleep
    // counts from the right moment; the second runs what the advance woke. With the default of 0
    // ms a running switch stays unfinished.
    void settle(platform::Micros d = 0ms) {
        test::drainEvents();
        clock->advance(d);
        test::drainEvents();
    }
    // The open sheet's controller.
    AvatarPickerController *sheet() {
        // Looked up anew at each call. Null when no sheet is open or when the modal's controller
        // is of another type.
        const auto *modal = nav.modals().find(nav.modals().topId());
        return modal ? qobject_cast<AvatarPickerController *>(modal->properties.value("controller").value<QObject *>()) : nullptr;
    }
    // Opens the picker; its outcome lands in the returned slot.
    std::shared_ptr<std::optional<std::optional<bool>>> open() {
        // The outer optional is empty while the picker is still open. Once it has closed, the
        // inner one tells how: true after a switch, false for "Manage profiles", empty when
        // dismissed.
        auto out = std::make_shared<std::optional<std::optional<bool>>>();
        // The slot goes in as a parameter, not a capture: a coroutine keeps its parameters, while
        // captures would die with this temporary lambda. Sharing the slot also keeps it alive for
        // a picker that outlives the test's own copy.
        platform::fireAndForget(
            [](std::shared_ptr<std::optional<std::optional<bool>>> out) -> QCoro::Task<> {
                auto picking = AvatarPickerController::showAvatarPicker();
                *out = co_await std::move(picking);
            }(out),
            QStringLiteral("[test] picker"));
        return out;
    }
};

} // namespace

TEST(AvatarSwitcherTile, WhichStateShows) {
    const QVariantMap dana{{"id", "d1"}, {"name", "Dana"}, {"imageUrl", QVariant()}};
    // `length` is the list's own count and wins over `known`, the remembered one: 1 with 5
    // remembered is Hidden, while no length with 3 remembered is a Row with 3 - 1 = 2 others.
    // `delivered` separates a current avatar still loading from one that was read and is missing.
    // Hidden reports no others, even with four avatars.
    struct Row { std::optional<int> length; std::optional<int> known; std::optional<QVariantMap> selected; bool delivered; Mode mode; int others; const char *why; };
    const Row rows[] = {
        {1, 5, dana, true, Mode::Hidden, 0, "one avatar: never a tile"},
        {std::nullopt, std::nullopt, dana, true, Mode::Hidden, 0, "nothing known counts as none"},
        {std::nullopt, 3, dana, false, Mode::Row, 2, "the remembered count decides before the list"},
        {2, std::nullopt, dana, false, Mode::Row, 1, "cached document: the row at once"},
        {2, std::nullopt, std::nullopt, false, Mode::Holding, 1, "current avatar still loading"},
        {2, std::nullopt, std::nullopt, true, Mode::Hidden, 0, "read, and no current avatar"},
        {4, std::nullopt, QVariantMap{{"id", ""}}, true, Mode::Hidden, 0, "an empty id"},
    };
    for (const Row &r : rows) {
        const auto view = AvatarSwitcherTileModel::decide(r.length, r.known, r.selected, r.delivered);
        EXPECT_EQ(view.mode, r.mode) << r.why;
        EXPECT_EQ(view.othersCount, r.others) << r.why;
    }
    const auto row = AvatarSwitcherTileModel::decide(2, std::nullopt, dana, true);
    EXPECT_EQ(row.option, (AvatarOption{"d1", "Dana", "", ""})) << "a null picture reads as \"\"";
    // An id stored as a number is read as its text.
    EXPECT_EQ(AvatarSwitcherTileModel::decide(2, std::nullopt, QVariantMap{{"id", 7}}, true).option.id, "7");
    const auto holding = AvatarSwitcherTileModel::decide(3, std::nullopt, std::nullopt, false);
    // While holding there is no avatar to name yet, so the name is a single space, not an empty
    // string.
    EXPECT_EQ(holding.option.name, " ");
}

TEST(AvatarSwitcherTile, CurrentAvatarIsOnlyTheMapForm) {
    const CloudMap mapForm{{"currentAvatar", CloudMap{{"id", "d1"}, {"name", "Dana"}}}};
    // A bare id string counts as no current avatar, just like a missing field or no document at
    // all.
    const CloudMap oldForm{{"currentAvatar", "d1"}};
    const CloudMap none{{"name", "x"}};
    const auto selected = CurrentProfileFeed::currentAvatarOf(&mapForm);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->value("id").toString(), "d1");
    EXPECT_EQ(selected->value("name").toString(), "Dana");
    EXPECT_FALSE(CurrentProfileFeed::currentAvatarOf(&oldForm));
    EXPECT_FALSE(CurrentProfileFeed::currentAvatarOf(&none));
    EXPECT_FALSE(CurrentProfileFeed::currentAvatarOf(nullptr));
}

TEST(AvatarFace, InitialLetter) {
    EXPECT_EQ(AvatarFaceText::initial("dana"), "D");
    EXPECT_EQ(AvatarFaceText::initial(""), "?");
    EXPECT_EQ(AvatarFaceText::initial(QString::fromUtf8("émile")), QString::fromUtf8("É"));
    // The emoji takes two UTF-16 units, so the initial has to be a whole code point; the first
    // QChar alone would be half a character.
    EXPECT_EQ(AvatarFaceText::initial(QString::fromUtf8("😀x")), QString::fromUtf8("😀"));
}

TEST(AvatarPicker, SearchFilterAndEmptyLines) {
    const QList<AvatarOption> all{avatar("1", "Anna"), avatar("2", "Bob"), avatar("3", "Dana")};
    QStringList names;
    // The query is trimmed and its case ignored, and it may match inside a name: "an" finds Anna
    // at the start and Dana in the middle.
    for (const auto &a : AvatarPickerController::filter(all, "  AN ")) names << a.name;
    EXPECT_EQ(names, QStringList({"Anna", "Dana"}));
    EXPECT_EQ(AvatarPickerController::filter(all, "   ").size(), 3);

    EXPECT_EQ(AvatarPickerController::emptyTextFor(true, true, ""), "No profiles yet.");
    // The query is quoted trimmed but in the case it was typed.
    EXPECT_EQ(AvatarPickerController::emptyTextFor(false, true, "  Zed "), "Nothing matches \"Zed\".");
    EXPECT_EQ(AvatarPickerController::emptyTextFor(false, false, "An"), "");
    EXPECT_FALSE(AvatarPickerController::offersSearch(6));
    EXPECT_TRUE(AvatarPickerController::offersSearch(7));
}

TEST_F(AvatarPickerTest, SwitchClosesWithTrueAndRefusesSecondTaps) {
    // Given out of order, so that the sorting shows: Anna becomes row 0 and Bob row 1.
    service->setAvatars({avatar("b", "Bob"), avatar("a", "Anna", "the first")});
    service->setCurrentAvatarId("a");
    auto result = open();
    settle();
    ASSERT_NE(sheet(), nullptr);
    auto *c = sheet();
    EXPECT_EQ(c->fullCount(), 2);
    const auto &rows = c->shownAvatars();
    ASSERT_EQ(rows.count(), 2);
    EXPECT_EQ(rows.at(0).option.name, "Anna") << "sorted by name";
    EXPECT_TRUE(rows.at(0).selected);

    c->pick("a");
    settle();
    EXPECT_TRUE(service->switched.isEmpty()) << "the current avatar's row does nothing";

    // Starting the switch changes one row's busy role and nothing else.
    QStringList touched;
    // Connected after the first fill, so only later changes are recorded, each as "first-last
    // role".
    QObject::connect(c->shownAvatarsModel(), &QAbstractItemModel::dataChanged, c,
                     [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                         for (int r : roles)
                             touched << QStringLiteral("%1-%2 %3").arg(from.row()).arg(to.row()).arg(
                                            QString::fromUtf8(c->shownAvatarsModel()->roleNames().value(r)));
                     });
    // Rebuilding the whole list would add "reset" and fail the comparison below.
    QObject::connect(c->shownAvatarsModel(), &QAbstractItemModel::modelReset, c, [&] { touched << "reset"; });
    c->pick("b");
    settle();
    EXPECT_EQ(c->switchingId(), "b");
    EXPECT_TRUE(c->shownAvatars().at(1).busy);
    EXPECT_EQ(touched, QStringList({"1-1 busy"}));
    // Both taps fall within the 100 ms of the running switch, so neither the other row nor the
    // same one again reaches the service.
    c->pick("a");
    c->pick("b");
    settle();
    EXPECT_EQ(service->switched, QStringList({"b"})) << "one switch at a time";

    settle(100ms);
    ASSERT_TRUE(result->has_value());
    // The first star opens the shared pointer and the second the outer optional, which leaves the
    // picker's own answer.
    EXPECT_EQ(**result, std::optional<bool>(true));
    EXPECT_EQ(nav.modals().count(), 0);
}

TEST_F(AvatarPickerTest, FailedSwitchKeepsTheSheetOpenAndSaysSo) {
    service->succeed = false;
    service->setAvatars({avatar("a", "Anna"), avatar("b", "Bob")});
    service->setCurrentAvatarId("a");
    auto result = open();
    settle();
    sheet()->pick("b");
    settle(100ms);
    // The slot is still empty: a failed switch does not end the picker, so the same `result`
    // receives the answer further down.
    EXPECT_FALSE(result->has_value());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->switchingId(), "");
    EXPECT_EQ(nav.messenger().current().text, "Could not switch avatar");
    EXPECT_EQ(nav.messenger().current().duration, std::chrono::seconds(4));

    // "Manage profiles" closes with false and opens the avatars screen.
    sheet()->manageProfiles();
    settle();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, std::optional<bool>(false));
    ASSERT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.top()->name, AvatarPickerController::manageRoute());

    // Dismissed otherwise: null.
    auto dismissed = open();
    settle();
    nav.modals().dismiss(nav.modals().topId());
    settle();
    // Having an outer value and no inner one is what tells a dismissed picker from one still open.
    ASSERT_TRUE(dismissed->has_value());
    EXPECT_FALSE(dismissed->value().has_value());
}

TEST_F(AvatarPickerTest, SheetViewShowsCountSearchAndNoMatchLine) {
    // Seven is the smallest number that offers the search field.
    service->setAvatars(avatars(7));
    service->setCurrentAvatarId("a3");
    auto result = open();
    settle();
    test::QmlHarness h;
    // The view gets the open picker's own controller, so what the test does through sheet() shows
    // in it.
    QObject *root = h.load("AvatarPickerSheet.qml", {{"controller", QVariant::fromValue<QObject *>(sheet())}, {"maxHeight", 700}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find("avatarPickerCount")->property("text").toString(), "7");
    EXPECT_TRUE(h.find<QQuickItem>("avatarPickerSearch")->isVisible());
    ASSERT_NE(h.find<QQuickItem>("avatarPickerRow_a3"), nullptr);
    EXPECT_TRUE(h.find<QQuickItem>("avatarPickerRow_a3")->property("selected").toBool());

    sheet()->setSearchText(" zz ");
    EXPECT_EQ(h.find("avatarPickerCount")->property("text").toString(), "7") << "the full number while filtering";
    EXPECT_TRUE(h.find<QQuickItem>("avatarPickerEmpty")->isVisible());
    EXPECT_EQ(h.find("avatarPickerEmpty")->property("text").toString(), "Nothing matches \"zz\".");

    // One avatar fewer crosses the search limit, and the loaded view follows at once, though the
    // query is still set.
    service->setAvatars(avatars(6));
    EXPECT_FALSE(h.find<QQuickItem>("avatarPickerSearch")->isVisible());
}

TEST_F(AvatarPickerTest, TileHoldsItsPlaceInvisiblyUntilTheCurrentAvatarArrives) {
    // No current id is set, so the tile knows of three avatars but not which one to show.
    service->setAvatars(avatars(3));
    test::QmlHarness h;
    QObject *root = h.load("AvatarSwitcherTile.qml");
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *tile = qobject_cast<QQuickItem *>(root);
    auto *content = h.find<QQuickItem>("avatarSwitcherContent");
    auto *model = h.find<AvatarSwitcherTileModel>("avatarSwitcherModel");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->mode(), Mode::Holding);
    EXPECT_TRUE(tile->isVisible());
    // Hidden by opacity, with the tile itself still visible, so it keeps its height; disabled as
    // well, because a transparent item would still take clicks.
    EXPECT_EQ(content->opacity(), 0);
    EXPECT_FALSE(content->isEnabled());
    const double heldHeight = tile->implicitHeight();
    EXPECT_GT(heldHeight, 0);

    model->applySelected(QVariantMap{{"id", "a1"}, {"name", "Avatar 1"}});
    EXPECT_EQ(content->opacity(), 1);
    EXPECT_EQ(tile->implicitHeight(), heldHeight) << "no jump when the row appears";
    // Three avatars less the current one.
    EXPECT_EQ(h.find("avatarOthersCount")->property("text").toString(), "+2");
    EXPECT_EQ(h.find("avatarCurrentName")->property("text").toString(), "Avatar 1");

    // Tapping the row opens the picker.
    test::clickItem(h.find<QQuickItem>("avatarCurrentRow"));
    settle();
    EXPECT_NE(sheet(), nullptr);

    service->setAvatars(avatars(1));
    // With a single avatar there is nothing to switch to, so the tile gives up its height too.
    EXPECT_FALSE(tile->isVisible());
    EXPECT_EQ(tile->implicitHeight(), 0);
}
