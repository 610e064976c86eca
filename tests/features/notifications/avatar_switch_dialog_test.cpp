/*
 * Drives the avatar switch dialog's QML with clicks and checks both what it shows and what its
 * model does. A small struct opens a modal, hands its id to the dialog model and counts the
 * switches the model asks for; the harness loads the QML with that model as its dialog property.
 * Clicks go from the buttons to the model, and the tests read the outcome from the items, the
 * switch counter and the number of open modals.
 */
#include <gtest/gtest.h>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>

#include "gallery.h"
#include "platform/registry/modal_host.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/notification/avatar_switch_dialog_model.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;

namespace {

const QString kDialog = QStringLiteral("features/notifications/AvatarSwitchDialog.qml");

// A picture for the avatar's circle, written to the test's home folder.
QUrl avatarPicture() {
    QImage image(160, 160, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 160, 160);
    g.setColorAt(0, QColor("#4A9BD9"));
    g.setColorAt(1, QColor("#D4789C"));
    // A new QImage has undefined pixels until they are painted; this fill covers the whole area.
    p.fillRect(image.rect(), g);
    p.setBrush(QColor("#f3e1d3"));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(80, 62), 30, 30);
    p.drawEllipse(QPointF(80, 160), 56, 50);
    // The painter has to let go of the image before it is saved.
    p.end();
    const QString path = TempHome::current()->path() + QStringLiteral("/avatar.png");
    image.save(path);
    return QUrl::fromLocalFile(path);
}

// The model's callback captures this, so the struct has to stay where it was built. Members are
// initialised in declaration order: the host exists before showing opens a modal on it.
struct ShownDialog {
    platform::ModalHost host;
    int switches = 0;
    AvatarSwitchDialogModel model;
    QCoro::Task<QVariant> showing;

    explicit ShownDialog(QString imageUrl = {})
        : model({"c1", "Bob", "work", std::move(imageUrl), "Work"},
                [this](QPointer<AvatarSwitchDialogModel>) -> QCoro::Task<> {
                    ++switches;
                    co_return;
                }),
          showing(host.open(platform::Modal{})) {
        // Runs after open(), as topId() has to name the modal just opened; cancel closes the
        // dialog through this link.
        model.setModal(host, host.topId());
    }
};

TEST(AvatarSwitchDialogView, SwitchTurnsBothButtonsOffAndShowsTheSpinner) {
    ShownDialog shown;
    QmlHarness h;
    ASSERT_NE(h.load(kDialog, {{"dialog", QVariant::fromValue<QObject *>(&shown.model)}}), nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(2));
    auto *confirm = h.find<QQuickItem>("avatarSwitchConfirm");
    auto *cancel = h.find<QQuickItem>("avatarSwitchCancel");
    auto *spinner = h.find<QQuickItem>("avatarSwitchSpinner");
    ASSERT_TRUE(confirm && cancel && spinner);
    EXPECT_FALSE(h.find<QQuickItem>("avatarSwitchPicture")->isVisible()) << "no picture URL, no circle";
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(h.find<QObject>("avatarSwitchTitle")->property("text").toString(), "Switch Avatar");
    EXPECT_EQ(h.find<QObject>("avatarSwitchMessage")->property("text").toString(),
              "This chat with \"Bob\" requires switching to \"Work\".");

    clickItem(confirm);
    h.waitForFrames(1);
    EXPECT_EQ(shown.switches, 1);
    EXPECT_TRUE(shown.model.switching());
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    // The callback has already returned, yet the model still counts as switching. Both clicks land
    // on disabled buttons, so the counter stays at 1 and the modal stays open.
    clickItem(confirm);
    clickItem(cancel);
    drainEvents();
    EXPECT_EQ(shown.switches, 1) << "one switch per dialog";
    EXPECT_EQ(shown.host.count(), 1) << "cancel is off while switching";
}

TEST(AvatarSwitchDialogView, CancelClosesTheDialogWithoutSwitching) {
    ShownDialog shown;
    QmlHarness h;
    ASSERT_NE(h.load(kDialog, {{"dialog", QVariant::fromValue<QObject *>(&shown.model)}}), nullptr);
    ASSERT_TRUE(h.waitForFrames(2));
    clickItem(h.find<QQuickItem>("avatarSwitchCancel"));
    drainEvents();
    EXPECT_EQ(shown.host.count(), 0);
    EXPECT_EQ(shown.switches, 0);
    EXPECT_FALSE(shown.model.isOnScreen());
}

TEST(AvatarSwitchDialogView, APictureThatFailsToLoadShowsThePersonSign) {
    ShownDialog shown(QStringLiteral("file:///nowhere/missing.png"));
    QmlHarness h;
    ASSERT_NE(h.load(kDialog, {{"dialog", QVariant::fromValue<QObject *>(&shown.model)}}), nullptr);
    // Status 3 is Image.Error in QML. The load has to have failed before the fallback sign is
    // checked.
    ASSERT_TRUE(waitUntil([&] { return h.find<QObject>("avatarSwitchImage")->property("status").toInt() == 3; }))
        << "the load fails";
    h.waitForFrames(1);
    EXPECT_TRUE(h.find<QQuickItem>("avatarSwitchPersonSign")->isVisible());
    EXPECT_TRUE(h.find<QQuickItem>("avatarSwitchPicture")->isVisible());
}

TEST(AvatarSwitchDialogView, Gallery) {
    ShownDialog shown(avatarPicture().toString());
    renderGalleryBoth(kDialog, "avatar-switch-dialog", {{"dialog", QVariant::fromValue<QObject *>(&shown.model)}},
                      [](QmlHarness &h) {
                          // The person sign goes away once the picture has loaded, so waiting for
                          // that keeps the fallback out of the gallery image.
                          ASSERT_TRUE(waitUntil([&] { return !h.find<QQuickItem>("avatarSwitchPersonSign")->isVisible(); }))
                              << "the picture shows";
                      });
}

} // namespace
