/*
 * Loads AgentImageCard.qml in a test window and checks it from outside, through its items'
 * properties, its model and clicks. The first test serves pictures from a local fake server and
 * goes through loading, saving, choosing references and paging. The second opens the full screen
 * viewer in two ways and compares what it is given.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include "common/app_fonts.h"
#include "fake_server.h"
#include "features/agent_chat/turn/cards/agent_image_card_model.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "services/publishing/media_download_service.h"

using namespace qh;

namespace {

// Has ffmpeg draw one frame of its built-in test pattern, so no picture files need to be kept with
// the tests. If ffmpeg is missing or fails, the result is empty and the caller's assertion stops
// the test.
QByteArray ffmpegFrame(const QString &dir, const QString &size, const QString &name) {
    const QString path = dir + "/" + name;
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=1", "-frames:v", "1", path});
    p.waitForFinished(30'000);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AgentImageCardView, ShowsTheTakeAndSavesIt) {
    QTemporaryDir dir;
    const QByteArray first = ffmpegFrame(dir.path(), "400x500", "a.png"), second = ffmpegFrame(dir.path(), "400x500", "b.png");
    ASSERT_FALSE(first.isEmpty());
    test::FakeServer server;
    server.on("GET", "/a.png").reply(test::FakeReply::text(200, first, "image/png"));
    server.on("GET", "/b.png").reply(test::FakeReply::text(200, second, "image/png"));
    // Sends downloads to a folder inside the temporary one, so the test never writes to the
    // person's own downloads.
    MediaDownloadService::instance().setFolderLookupForTesting([&] { return std::optional<QString>(dir.path() + "/Downloads"); });

    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    const QVariantMap attachment{
        {"type", "image"},
        {"title", "Generated Image"},
        {"url", server.url("/a.png").toString()},
        {"context", QVariantMap{{"takes", QVariantList{server.url("/a.png").toString(), server.url("/b.png").toString()}},
                                {"takeIndex", 1}, {"takeCount", 2}, {"prompt", "A fox in the snow"}, {"aspectRatio", "4:5"}}}};
    QObject *card = h.load("AgentImageCard.qml", {{"attachment", attachment}, {"width", 360}, {"expanded", true}});
    ASSERT_NE(card, nullptr) << h.errors().join('\n').toStdString();
    auto *model = card->property("model").value<AgentImageCardModel *>();
    EXPECT_EQ(h.find("imageBarText")->property("text").toString(), "2 / 2");
    EXPECT_EQ(h.find("aspectText")->property("text").toString(), "4:5");
    auto *shown = h.find<QQuickItem>("shownPicture");
    // The picture loads asynchronously, and 1 is the Ready status of a QML Image. The wait is
    // bounded to 200 rounds, so a picture that never loads fails the check below instead of
    // hanging.
    for (int i = 0; i < 200 && shown->property("status").toInt() != 1; ++i) h.waitForFrames(1);
    EXPECT_EQ(shown->property("status").toInt(), 1);

    // The title is the generic one, so the file is named after the prompt: "A fox in the snow"
    // becomes a-fox-in-the-snow.png. The download runs while frames are processed, hence another
    // bounded wait.
    model->download();
    for (int i = 0; i < 200 && !QFile::exists(dir.path() + "/Downloads/a-fox-in-the-snow.png"); ++i) h.waitForFrames(1);
    QFile saved(dir.path() + "/Downloads/a-fox-in-the-snow.png");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), second);
    // The replacement refers to this test's dir and sits in a service shared by the process, so
    // the real lookup is put back for later tests.
    MediaDownloadService::instance().setFolderLookupForTesting(&MediaDownloadService::platformDownloadsFolder);

    // The tray's strip shows the references; what the person picks there is what a take sends.
    auto *strip = h.find("imageReferences");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->property("storageKey").toString(), "agent_chat");  // no execution id
    EXPECT_EQ(model->referencesLabel(), "References");
    // Calls the method by name through the meta-object. The strip's urls have to follow the
    // model's choice, and the label gains its count.
    QMetaObject::invokeMethod(model, "chooseReferences", Q_ARG(QStringList, QStringList{"https://ref.example/1.png"}));
    EXPECT_EQ(strip->property("urls").toStringList(), QStringList{"https://ref.example/1.png"});
    EXPECT_EQ(model->referencesLabel(), "References \u00b7 1");

    // Invoking "clicked" runs the button's handler without a pointer event. It steps back from the
    // second take to the first.
    QMetaObject::invokeMethod(h.find("previousTake"), "clicked");
    EXPECT_EQ(model->barText(), "1 / 2");
    // While a take is being generated, that word replaces the paging text, although there are
    // still two takes.
    card->setProperty("generating", true);
    EXPECT_EQ(model->barText(), "Generating");
}

// "Open" shows the take on screen full screen, untitled; a tap on the picture shows the attachment
// itself with its title. Both save under the card's own name for the picture.
TEST(AgentImageCardView, OpensThePictureFullScreen) {
    test::QmlHarness h;
    // The url has spaces around it, and the viewer is expected to get it without them. The
    // ".example" names are reserved and serve no picture, so the checks rely on the viewer's
    // properties and not on a loaded image.
    const QVariantMap attachment{
        {"type", "image"},
        {"title", "Generated Image"},
        {"url", " https://cdn.example/a.png "},
        {"context", QVariantMap{{"takes", QVariantList{"https://cdn.example/a.png", "https://cdn.example/b.png"}},
                                {"takeIndex", 1}, {"takeCount", 2}, {"prompt", "A fox in the snow"}}}};
    QObject *card = h.load("AgentImageCard.qml", {{"attachment", attachment}, {"width", 360}, {"expanded", true}});
    ASSERT_NE(card, nullptr) << h.errors().join('\n').toStdString();
    h.window()->resize(900, 700);
    auto *popup = h.find<QObject>("imageViewerPopup");
    ASSERT_TRUE(popup);
    struct Case {
        const char *tap;
        const char *url;
        const char *title;
    };
    // Both cases use the same card and popup, so the viewer must be closed again before the next
    // tap. The first expects take index 1, b.png, with no title; the second expects the
    // attachment's a.png with its title.
    for (const Case &c : {Case{"openAction", "https://cdn.example/b.png", ""},
                          Case{"shownPicture", "https://cdn.example/a.png", "Generated Image"}}) {
        test::clickItem(h.find<QQuickItem>(c.tap));
        // Gives the popup time to open before its properties are read; the same wait follows the
        // closing click.
        h.waitForFrames(2);
        ASSERT_TRUE(popup->property("visible").toBool()) << c.tap;
        auto *viewer = h.find<QObject>("fullScreenImageViewer");
        ASSERT_TRUE(viewer) << c.tap;
        EXPECT_EQ(viewer->property("url").toString(), c.url) << c.tap;
        EXPECT_EQ(viewer->property("title").toString(), c.title) << c.tap;
        EXPECT_EQ(viewer->property("downloadTitle").toString(), "A fox in the snow") << c.tap;
        test::clickItem(h.find<QQuickItem>("viewerClose"));
        h.waitForFrames(2);
        EXPECT_FALSE(popup->property("visible").toBool()) << c.tap;
    }
}

} // namespace
