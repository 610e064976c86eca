/*
 * Checks the sheets and dialogs that hand a value back to their caller, along with the image
 * limits and the sizes the root view draws. PickerFixture installs its own navigator and a
 * scripted file picker as the process-wide ones, so the static show functions push their modal
 * where the test can find it. A test then takes the controller from the modal's properties,
 * presses a choice and polls the result that watch collects.
 */
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <QImage>
#include <QImageReader>
#include <QQuickItem>

#include "file_modes.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "widgets/dialogs/app_bottom_sheet.h"
#include "widgets/circle_loader.h"
#include "widgets/dialogs/custom_dialogs.h"
#include "widgets/dialogs/image_popup.h"
#include "widgets/dialogs/picker_sheet_controller.h"
#include "platform/os/pickers.h"
#include "widgets/dialogs/verification_dialog_controller.h"

using namespace qh;
using platform::Navigator;

namespace {

// Answers each pick with the next scripted path and records what was asked.
struct FakePickers : platform::Pickers {
    // Used up from the front, one for each pick. Once the list is empty a pick answers nothing,
    // which is how the tests play a cancelled file dialog.
    std::vector<std::optional<QString>> answers;
    std::vector<platform::FilePickRequest> requests;
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest request) override {
        requests.push_back(request);
        std::optional<QString> answer = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        co_return answer;
    }
};

// Starts a task and returns a slot to poll: empty while the task runs, filled when it ends. For a
// task that itself yields an optional, a filled slot holding an empty value means "ended with
// nothing". The coroutine owns its task and a share of the slot through its parameters, so it does
// not depend on this call's locals.
template <class T>
std::shared_ptr<std::optional<T>> watch(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> {
        *o = co_await std::move(t);
    }(std::move(task), out);
    return out;
}

// Members are built in the order declared, so the registry exists before the navigator that refers
// to it. The base-class setup of a test runs before its body, so the body can open modals at once.
struct PickerFixture : ::testing::Test {
    platform::Registry registry;
    Navigator nav{registry};
    FakePickers pickers;
    PickerFixture() {
        Navigator::setInstance(&nav);
        platform::Pickers::setCurrent(&pickers);
    }
    // Runs after the test body's locals, such as a QmlHarness, are gone. Modals are cleared and
    // events drained while the navigator and pickers are still installed, because coroutines
    // waiting on a closed modal may resume here; only then are the global pointers reset.
    ~PickerFixture() override {
        nav.modals().clear();
        test::drainEvents();
        platform::Pickers::setCurrent(nullptr);
        Navigator::setInstance(nullptr);
    }
    // Looks at the topmost modal only. The result is null when no modal is open or when its
    // controller is of another type, as with the verification dialog.
    PickerSheetController *sheetController() {
        const platform::Modal *m = nav.modals().find(nav.modals().topId());
        return m ? qobject_cast<PickerSheetController *>(m->properties.value("controller").value<QObject *>()) : nullptr;
    }
};

} // namespace

TEST(ImagePopup, VideosAreKnownByTheirExtension) {
    // Only what follows the last dot of the file name counts, in either case: "clip.MOV" is a
    // video, "movie.mp4.txt" ends in txt, and in "/dir.mp4/file" the dot belongs to the folder.
    const std::pair<const char *, bool> rows[] = {
        {"/x/clip.MOV", true}, {"/x/photo.heic", false}, {"a.webm", true}, {"a.3gp", true}, {"a.hevc", true},
        {"movie.mp4.txt", false}, {"no-extension", false}, {"/dir.mp4/file", false}, {"trailing.", false},
    };
    for (const auto &[path, video] : rows) EXPECT_EQ(ImagePopup::_looksLikeVideo(path), video) << path;
}

TEST_F(PickerFixture, MediaSheetYieldsThePathAndWhetherItIsAVideo) {
    pickers.answers = {QStringLiteral("/home/me/clip.MOV")};
    auto result = watch(ImagePopup::showMediaBottomSheet());
    // The sheet is already open when the show call returns, without events being run in between.
    ASSERT_EQ(nav.modals().count(), 1);
    const platform::Modal *sheet = nav.modals().find(nav.modals().topId());
    EXPECT_EQ(sheet->kind, platform::Modal::Kind::Sheet);
    ASSERT_NE(sheetController(), nullptr);
    EXPECT_EQ(sheetController()->label(), "Choose file");
    EXPECT_FALSE(result->has_value()) << "nothing until the option is chosen";

    sheetController()->choose();
    ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(result->value().has_value());
    // The flag comes from the extension, here .MOV in capitals.
    EXPECT_EQ(**result, (MediaResult{"/home/me/clip.MOV", true}));
    EXPECT_EQ(nav.modals().count(), 0) << "the sheet closes after the pick";
    ASSERT_EQ(pickers.requests.size(), 1u);
    // Size limits are not requested for media, since the person may choose a video.
    EXPECT_FALSE(pickers.requests[0].imageLimits.has_value());
    EXPECT_TRUE(pickers.requests[0].nameFilters.join(' ').contains("*.mov"));
}

TEST_F(PickerFixture, CancelledPicksAndDismissedSheetsYieldNothing) {
    auto cancelled = watch(ImagePopup::showMediaBottomSheet());
    sheetController()->choose();  // the fake answers "cancelled"
    ASSERT_TRUE(test::waitUntil([&] { return cancelled->has_value(); }));
    EXPECT_FALSE(cancelled->value().has_value());
    EXPECT_EQ(nav.modals().count(), 0);

    auto dismissed = watch(ImagePopup::showImageBottomSheet());
    ASSERT_EQ(nav.modals().count(), 1);
    // Dismissing has to finish the waiting task as well, or the caller would wait for ever; the
    // slot then holds an empty value.
    EXPECT_TRUE(nav.modals().dismiss(nav.modals().topId())) << "a tap outside closes a picker sheet";
    ASSERT_TRUE(test::waitUntil([&] { return dismissed->has_value(); }));
    EXPECT_FALSE(dismissed->value().has_value());
    // The single request belongs to the first sheet, whose option was pressed.
    EXPECT_TRUE(pickers.requests.size() == 1) << "no pick was started for the dismissed sheet";
}

TEST_F(PickerFixture, ImageSheetAsksForTheLimitsOfItsPurpose) {
    // Handed out in this order, so the first sheet gets a.png and the second b.png.
    pickers.answers = {QStringLiteral("/p/a.png"), QStringLiteral("/p/b.png")};
    auto picture = watch(ImagePopup::showImageBottomSheet());
    EXPECT_EQ(sheetController()->label(), "Choose image");
    sheetController()->choose();
    ASSERT_TRUE(test::waitUntil([&] { return picture->has_value(); }));
    EXPECT_EQ(picture->value(), std::optional<QString>("/p/a.png"));

    auto cover = watch(ImagePopup::showImageBottomSheet(ImagePickPurpose::cover));
    sheetController()->choose();
    ASSERT_TRUE(test::waitUntil([&] { return cover->has_value(); }));
    EXPECT_EQ(cover->value(), std::optional<QString>("/p/b.png"));

    ASSERT_EQ(pickers.requests.size(), 2u);
    // Called without a purpose, the sheet asks for limits; the cover purpose leaves them out.
    EXPECT_EQ(pickers.requests[0].imageLimits, (std::optional<platform::ImagePickLimits>(platform::ImagePickLimits{60, 1080, 1920})));
    EXPECT_FALSE(pickers.requests[1].imageLimits.has_value()) << "the cover is picked unchanged";
}

TEST(Pickers, ImageLimitsFitTheBoxAndReencode) {
    const QString dir = test::TempHome::current()->path();
    // Wider than the 1080 by 1920 box and also taller than it, so both sides call for scaling:
    // 1080 / 3000 = 0.36 and 1920 / 2000 = 0.96. The smaller factor wins, giving 3000 × 0.36 =
    // 1080 by 2000 × 0.36 = 720 with the proportions kept.
    QImage big(3000, 2000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    ASSERT_TRUE(big.save(dir + "/big.png"));
    const QString out = platform::Pickers::applyImageLimits(dir + "/big.png", platform::ImagePickLimits{60, 1080, 1920});
    // The limited picture is a separate file, so the original path must not come back.
    EXPECT_NE(out, dir + "/big.png");
    QImageReader reader(out);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(1080, 720));
    // Octal modes: the owner alone may read and write the file, and the owner alone may enter its
    // folder.
    EXPECT_EQ(test::modeOf(out), 0600) << "the person's picture, copied, is still theirs alone";
    EXPECT_EQ(test::modeOf(QFileInfo(out).absolutePath()), 0700);

    // When the source cannot be read the given path is returned unchanged, so the caller receives
    // a path and not an empty string.
    EXPECT_EQ(platform::Pickers::applyImageLimits(dir + "/missing.png", platform::ImagePickLimits{60, 1080, 1920}), dir + "/missing.png");
}

TEST(VerificationDialog, WidthFollowsTheScreen) {
    // Below 600 the dialog takes 85% of the width, so 500 gives 425 and 599 about 509. From 600 on
    // it is fixed at 400, which makes it narrower just past the boundary.
    EXPECT_DOUBLE_EQ(VerificationDialogController::widthFor(500), 425);
    EXPECT_DOUBLE_EQ(VerificationDialogController::widthFor(599), 599 * 0.85);
    EXPECT_DOUBLE_EQ(VerificationDialogController::widthFor(600), 400);
    EXPECT_DOUBLE_EQ(VerificationDialogController::widthFor(1400), 400);
    EXPECT_DOUBLE_EQ(VerificationDialogController::maxHeightFor(1000), 800);
}

TEST_F(PickerFixture, VerificationDialogClosesWithTheButtonsValueUnlessACallbackIsGiven) {
    auto secondary = watch(CustomDialogs::showVerificationDialog(nullptr, "Verify", "Check your mail", "Open", "Later"));
    const platform::Modal *m = nav.modals().find(nav.modals().topId());
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->dismissible);
    // Written as #AARRGGBB: b3 is 179 of 255, a black layer about 70% opaque.
    EXPECT_EQ(m->style.value("barrierColor").toString(), "#b3000000");
    EXPECT_FALSE(nav.modals().dismiss(nav.modals().topId())) << "a tap outside does not close it";
    // Taken from the modal by hand, because the fixture's helper casts to the picker sheet's
    // controller and would give null.
    auto *controller = qobject_cast<VerificationDialogController *>(m->properties.value("controller").value<QObject *>());
    controller->secondaryPressed();
    ASSERT_TRUE(test::waitUntil([&] { return secondary->has_value(); }));
    // The second button yields false and the first, below, yields true, so a caller can tell them
    // apart without a callback.
    EXPECT_EQ(**secondary, QVariant(false));

    auto primary = watch(CustomDialogs::showVerificationDialog(nullptr, "Verify", "m", "Open", "Later"));
    qobject_cast<VerificationDialogController *>(
        nav.modals().find(nav.modals().topId())->properties.value("controller").value<QObject *>())
        ->primaryPressed();
    ASSERT_TRUE(test::waitUntil([&] { return primary->has_value(); }));
    EXPECT_EQ(**primary, QVariant(true));

    int pressed = 0;
    // With a callback, the button runs it and leaves the modal open, so the task stays unfinished
    // until someone closes the dialog.
    auto custom = watch(CustomDialogs::showVerificationDialog(nullptr, "Verify", "m", "Open", "Later", [&] { ++pressed; }));
    auto *c = qobject_cast<VerificationDialogController *>(
        nav.modals().find(nav.modals().topId())->properties.value("controller").value<QObject *>());
    c->primaryPressed();
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(nav.modals().count(), 1) << "a given callback closes the dialog itself";
    // The value given to back becomes the waiting task's result.
    nav.back("done");
    ASSERT_TRUE(test::waitUntil([&] { return custom->has_value(); }));
    EXPECT_EQ(**custom, QVariant("done"));
}

TEST_F(PickerFixture, LoaderAndDefaultSheetCannotBeDismissedFromOutside) {
    CircleLoader::showLoaderDialog();
    ASSERT_EQ(nav.modals().count(), 1);
    // Dismiss stands for a tap outside and is refused, while back closes the same modal; the two
    // routes follow different rules.
    EXPECT_FALSE(nav.modals().dismiss(nav.modals().topId()));
    EXPECT_TRUE(nav.back()) << "the caller closes it by going back";
    EXPECT_EQ(nav.modals().count(), 0);

    // Left open on purpose of the check below; the fixture's destructor clears it.
    AppBottomSheet::appDefaultBottomSheet(QUrl("qrc:/Quarnhold/kit/controls/SubText.qml"), {{"text", "Hi"}});
    const platform::Modal *sheet = nav.modals().find(nav.modals().topId());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->kind, platform::Modal::Kind::Sheet);
    EXPECT_FALSE(sheet->dismissible);
}

TEST_F(PickerFixture, RootViewDrawsTheSheetsAndDialogAtTheirSizes) {
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    auto theme = std::make_shared<AppThemeService>(box);
    platform::Registry::instance().remove<AppThemeService>({}, true);
    platform::Registry::instance().put(theme);
    test::runTask(theme->setBrightnessMode(AppBrightnessMode::light));

    test::QmlHarness h;
    QObject *root = h.load("Main.qml");
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    // Lifts the window's minimum so that the later width of 500 can take effect.
    root->setProperty("minimumWidth", 0);
    root->setProperty("width", 1400);
    root->setProperty("height", 900);
    // The window may take its new size later than the property call, so the measurements wait for
    // it.
    ASSERT_TRUE(test::waitUntil([&] { return h.window()->width() == 1400; }));

    AppBottomSheet::appDefaultBottomSheet(QUrl("qrc:/Quarnhold/kit/controls/SubText.qml"), {{"text", "Hi"}});
    // The sheet's items are created after the modal is pushed, so their names are polled before
    // use.
    ASSERT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("grabBar") != nullptr; }));
    EXPECT_EQ(h.find<QQuickItem>("grabBar")->property("color").value<QColor>().rgba(), 0xFF6B6B6Bu);
    EXPECT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("defaultBottomSheet")->width() == 1400; }))
        << "as wide as the window: " << h.find<QQuickItem>("defaultBottomSheet")->width() << " "
        << h.find<QQuickItem>("modalFrame")->width() << " " << h.find<QQuickItem>("modalContent")->width();
    // Closes the sheet before the dialog opens, so that one modal at a time is measured.
    nav.back();

    auto result = watch(CustomDialogs::showVerificationDialog(nullptr, "Verify your e-mail", "We sent a link.", "Open mail", "Later"));
    ASSERT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("verificationDialog") != nullptr; }));
    EXPECT_EQ(h.find<QQuickItem>("verificationDialog")->width(), 400);
    ASSERT_TRUE(h.savePng("verification.png"));
    // Resizing with the dialog open shows that its width follows the window: 500 × 0.85 = 425 in
    // place of the fixed 400.
    root->setProperty("width", 500);
    EXPECT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("verificationDialog")->width() == 425; }))
        << h.find<QQuickItem>("verificationDialog")->width();
    nav.back();

    platform::Registry::instance().remove<AppThemeService>({}, true);
    (void)result;
}
