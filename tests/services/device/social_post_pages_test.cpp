// The shipped posting routines working small pages that imitate each platform's compose flow,
// in a real headless Chromium driven by the shipped DevTools runtime through the app's own
// posting chain. The routines' site addresses are pointed at a loopback server; nothing else of
// them is changed.
#include <gtest/gtest.h>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "claimed_port.h"
#include "fake_server.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/post_outcomes.h"
#include "services/device/browser/posting_services.h"
#include "services/device/browser/social_post_browser.h"
#include "services/device/browser/linkedin_sponsor_browser.h"
#include "services/device/dispatcher/device_tools.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// Reads a file below the source folder named by QH_SOURCE_DIR. A file that cannot be opened gives
// an empty string, so a wrong folder shows up only later, when a routine fails to run.
QString shippedAsset(const QString &relative) {
    QFile file(qEnvironmentVariable("QH_SOURCE_DIR") + "/" + relative);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every fixture page: visible empty editors, and record(), which tells the server what the page
// was given when its post button is pressed.
const char *kFixtureHead = R"HTML(<!doctype html><meta charset=utf-8><style>[contenteditable]{display:block;min-height:1em}</style>
<script>
window.got = [];
function fields() {
  return [...document.querySelectorAll('[contenteditable],textarea,input:not([type=file])')].map((e) => e.value || e.innerText).join('|');
}
function record(text) {
  return fetch('/record', { method: 'POST', body: JSON.stringify({ page: location.pathname.split('/')[1], text: text ?? fields(), files: window.got }) });
}
function keepFiles(input) { input.onchange = () => { window.got = [...input.files].map((f) => f.name); }; }
</script>
)HTML";

// The head goes first so that record() and its helpers exist before a page's own script runs.
// record() names the page by the first part of its path, so /x/compose/post reports "x". It sends
// the text it is handed or, without one, the values of the page's editable fields joined by "|".
QByteArray fixturePage(const QByteArray &body) { return QByteArray(kFixtureHead) + body; }

// The compose pages, as small as each flow allows.
void serveComposePages(test::FakeServer &site) {
    auto html = [&](const char *path, const QByteArray &body) {
        site.on("GET", path).reply(test::FakeReply::text(200, fixturePage(body), "text/html"));
    };
    // One address takes the reports of all the compose pages, so a test can tell that a post
    // button was pressed by counting the requests here.
    site.on("POST", "/record").reply(200, "{}");

    // The post button ignores clicks until an input event has left text in the box, so changing
    // the box without such an event would not be enough. The confirmation with the post's link
    // appears 300 ms after the click, which means the routine has to wait for it.
    html("/x/compose/post", R"HTML(
<div data-testid="tweetTextarea_0" contenteditable="true" role="textbox"></div>
<input type="file" data-testid="fileInput" style="display:none">
<button data-testid="tweetButton" aria-disabled="true">Post</button>
<script>
const box = document.querySelector('[data-testid=tweetTextarea_0]'), b = document.querySelector('[data-testid=tweetButton]');
const f = document.querySelector('input[type=file]');
box.addEventListener('input', () => b.setAttribute('aria-disabled', box.innerText.trim() ? 'false' : 'true'));
f.addEventListener('change', () => {
  window.got = [...f.files].map((x) => x.name);
  document.body.insertAdjacentHTML('beforeend', '<div data-testid="attachments">' + f.files[0].name + '</div>');
});
b.onclick = () => {
  if (b.getAttribute('aria-disabled') === 'true') return;
  record(box.innerText);
  setTimeout(() => document.body.insertAdjacentHTML('beforeend',
    '<div data-testid="toast">Your post was sent. <a href="/x/ada/status/1234">View</a></div>'), 300);
};
</script>)HTML");

    // The dialog's content is replaced at each step: choose a file, Next, the cover picker, Next,
    // the caption, Share. The cover's name is recorded between "cover:" and "|", so a post without
    // a cover reads "cover:|". The final message carries no link, so the post's address has to be
    // found elsewhere.
    html("/instagram/", R"HTML(
<svg aria-label="New post" width="20" height="20" onclick="start()"><rect width="20" height="20"/></svg><div id="d"></div>
<script>
function start() {
  d.setAttribute('role', 'dialog');
  d.innerHTML = '<span>Select from computer</span><input type="file" style="display:none">';
  const i = d.querySelector('input');
  i.onchange = () => { window.got = [...i.files].map((x) => x.name); d.innerHTML = '<button onclick="crop()">Next</button>'; };
}
function crop() {
  d.innerHTML = '<span>Cover photo</span><input type="file" accept="image/jpeg,image/png" style="display:none"><button onclick="edit()">Next</button>';
  const c = d.querySelector('input');
  c.onchange = () => { window.cover = [...c.files].map((x) => x.name).join(','); };
}
function edit() { d.innerHTML = '<div aria-label="Write a caption..." contenteditable="true" role="textbox"></div><button onclick="share()">Share</button>'; }
function share() { record(fields() + '|cover:' + (window.cover || '') + '|'); d.innerHTML = 'Your post has been shared.'; }
</script>)HTML");
    // The profile page holds the link that the share message lacks. It is served under "ada",
    // while the test gives the account as "@ada".
    html("/instagram/ada/", R"HTML(<a href="/instagram/p/CxYz12/">post</a>)HTML");

    // The fields disappear when the visibility step replaces the panel, so their text is saved in
    // window.typed first and sent only by the last button. kids:1 and public:1 show that those
    // choices were clicked. The public part follows the thumbnail's name, which is why a thumbnail
    // reads "thumb:hook.png|".
    html("/studio/", R"HTML(
<button id="create-icon" onclick="m.innerHTML = '<div id=text-item-0 onclick=upload()>Upload videos</div>'">Create</button>
<div id="m"></div><div id="u"></div>
<script>
function upload() {
  u.innerHTML = '<input type="file" name="Filedata" style="display:none">';
  const i = u.querySelector('input');
  i.onchange = () => { window.got = [...i.files].map((x) => x.name); details(); };
}
function details() {
  u.innerHTML = '<div id="title-textarea"><div id="textbox" contenteditable="true">clip.dat</div></div>' +
    '<div id="description-textarea"><div id="textbox" contenteditable="true"></div></div>' +
    '<tp-yt-paper-radio-button name="VIDEO_MADE_FOR_KIDS_NOT_MFK" onclick="window.kids = 1">No</tp-yt-paper-radio-button>' +
    '<ytcp-thumbnails-compact-editor-uploader><input type="file" id="file-loader" accept="image/jpeg,image/png" style="display:none">' +
    '</ytcp-thumbnails-compact-editor-uploader><button id="next-button" onclick="visibility()">Next</button>';
  const t = u.querySelector('#file-loader');
  t.onchange = () => { window.thumb = [...t.files].map((x) => x.name).join(','); };
}
function visibility() {
  window.typed = fields() + '|kids:' + (window.kids || 0) + '|thumb:' + (window.thumb || '');
  u.innerHTML = '<tp-yt-paper-radio-button name="PUBLIC" onclick="window.pub = 1">Public</tp-yt-paper-radio-button>' +
    '<a class="ytcp-video-info" href="https://youtu.be/abc123">link</a><button id="done-button" onclick="done()">Publish</button>';
}
function done() { record(window.typed + '|public:' + (window.pub || 0)); u.innerHTML = 'Video published <a href="https://youtu.be/abc123">link</a>'; }
</script>)HTML");

    // The file input does not exist until "Add media" is clicked, and choosing a file adds a Next
    // button that has to be pressed away. The post button stays disabled until an input event
    // finds text in the editor.
    html("/linkedin/feed/", R"HTML(
<button class="share-box-feed-entry__trigger" onclick="start()">Start a post</button><div id="d"></div>
<script>
function start() {
  d.setAttribute('role', 'dialog');
  d.innerHTML = '<div class="ql-editor" contenteditable="true"></div><button aria-label="Add media" onclick="addMedia()">+</button>' +
    '<button class="share-actions__primary-action" disabled>Post</button>';
  const e = d.querySelector('.ql-editor'), b = d.querySelector('.share-actions__primary-action');
  e.oninput = () => { b.disabled = !e.innerText.trim(); };
  b.onclick = () => { record(e.innerText); document.body.insertAdjacentHTML('beforeend',
    '<div>Post successful. <a href="/linkedin/feed/update/urn:li:activity:777/">View post</a></div>'); };
}
function addMedia() {
  const i = document.createElement('input');
  i.type = 'file'; i.style.display = 'none';
  i.onchange = () => { window.got = [...i.files].map((x) => x.name); const n = document.createElement('button');
    n.textContent = 'Next'; n.onclick = () => n.remove(); d.append(n); };
  d.append(i);
}
</script>)HTML");

    // This is the page the success message links to, where the first comment is left. The comment
    // form stays hidden until the Comment button is clicked.
    html("/linkedin/feed/update/urn:li:activity:777/", R"HTML(
<button aria-label="Comment" onclick="c.hidden = false">Comment</button>
<div id="c" hidden class="comments-comment-box__form"><div contenteditable="true"></div>
<button class="comments-comment-box__submit-button" onclick="fetch('/comment', { method: 'POST', body: c.innerText })">Post</button></div>)HTML");
    site.on("POST", "/comment").reply(200, "{}");

    // Ordinary selectors do not see into a shadow root, so fields() would miss the title; the page
    // reads it itself and passes "title|body" to record(). It moves on only after the server has
    // answered, because leaving earlier could cancel the request.
    html("/reddit/r/tests/submit", R"HTML(
<faceplate-textarea-input name="title"></faceplate-textarea-input><div contenteditable="true" name="body"></div>
<button id="inner-post-submit-button" onclick="post()">Post</button>
<script>
// The title box lives in a shadow root, as Reddit's does.
const host = document.querySelector('faceplate-textarea-input');
host.attachShadow({ mode: 'open' }).innerHTML = '<textarea name="title"></textarea>';
function post() {
  record(host.shadowRoot.querySelector('textarea').value + '|' + document.querySelector('[name=body]').innerText)
    .then(() => { location.href = '/reddit/r/tests/comments/abc12/a_title/'; });
}
</script>)HTML");
    // Where Reddit's page lands after posting. There is no confirmation text or link to read, so
    // the address of this page is the answer.
    html("/reddit/r/tests/comments/abc12/a_title/", "<h1>posted</h1>");

    // The file input appears only after the click on "Add photo/video", and the inserted video
    // element is the sign that the file was taken. The confirmation brings the link to the post.
    html("/business/latest/composer", R"HTML(
<div contenteditable="true" role="textbox" aria-label="Write into the dialog"></div>
<span role="button" onclick="addMedia()">Add photo/video</span><div id="m"></div>
<div role="button" onclick="publish()">Publish</div>
<script>
function addMedia() { m.innerHTML = '<input type="file" style="display:none">'; const i = m.firstChild;
  i.onchange = () => { window.got = [...i.files].map((x) => x.name); m.insertAdjacentHTML('beforeend', '<video width=10 height=10></video>'); }; }
function publish() { record(document.querySelector('[role=textbox]').innerText);
  document.body.insertAdjacentHTML('beforeend', '<div>Your post was published. <a href="/facebook/ada/posts/555">See post</a></div>'); }
</script>)HTML");
}

// A real headless Chromium as the agent's own browser, and the shipped routines pointed at `site`.
class SocialPostPagesTest : public ::testing::Test {
protected:
    test::FakeServer site;
    SocialPostBrowser &browser = SocialPostBrowser::instance();
    std::shared_ptr<AgentChrome> chrome = AgentChrome::shared();
    // Members are initialised in the order they are declared, so this has to stay below chrome,
    // whose arguments it copies for TearDown to put back.
    QStringList oldArguments = chrome->extraArguments;
    QTemporaryDir files;
    QString picture;
    // Becomes true at the very end of SetUp. TearDown also runs after a skipped or failed SetUp,
    // and this flag then keeps it from asking a browser that was never set up to close.
    bool started = false;

    void SetUp() override {
        // Checked before any shared setting is changed, so a skipped test has nothing to restore.
        if (QStandardPaths::findExecutable("node").isEmpty() || AgentChrome::findBrowserProgram().isEmpty())
            GTEST_SKIP() << "needs node and a Chromium-family browser (scripts/bootstrap installs both)";
        qputenv("QUARNHOLD_POSTING_BROWSER", "chrome");
        // These are launch arguments, so they are set before the first test step starts the
        // browser; SetUp itself does not start it.
        chrome->extraArguments = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                                  "--disable-component-update", "--disable-sync"};
        browser.setNodeProgramForTesting(nullptr);
        browser._runtimeSource = shippedAsset("src/resources/assets/social_post/cdp_runtime.mjs");
        // Routed through routinesAt so that a routine opens the loopback pages; the runtime above
        // is used as shipped.
        browser._shippedSource = routinesAt(site);
        browser._lastFetch = platform::now();
        // Shortens the pause between tries so that tests do not spend seconds waiting. TearDown
        // puts back 3000 ms, since the browser object is shared.
        browser._retryWait = 300ms;
        picture = files.filePath("photo.png");
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="));
        started = true;
    }

    void TearDown() override {
        if (!started) return;
        try {
            // Closing can fail, for instance when the test ended before a browser was started. The
            // exception is swallowed so that the settings below are still restored.
            test::runTask(chrome->_browserCommand({}, "Browser.close", Json::object()));
        } catch (const std::exception &) {
        }
        // Waits for the browser to be really gone, so that the next test does not pick up one that
        // is shutting down. After 10 seconds the clean-up goes on regardless.
        test::waitUntil([&] { return !test::runTask(chrome->isRunning()); }, 10s);
        chrome->extraArguments = oldArguments;
        qunsetenv("QUARNHOLD_POSTING_BROWSER");
        // Drops the test's sources: the changed routines point at a server that ends with this
        // fixture and must not reach later users of the shared browser.
        browser._runtimeSource.reset();
        browser._shippedSource.reset();
        browser._retryWait = 3000ms;
    }

    // The shipped routines with each platform's site on the loopback server.
    static QString routinesAt(const test::FakeServer &server) {
        QString source = shippedAsset("src/resources/assets/social_post/routines.js");
        const QString base = server.baseUrl().toString();
        const std::pair<const char *, const char *> sites[] = {
            {"https://x.com", "/x"},           {"https://www.instagram.com", "/instagram"},
            {"https://studio.youtube.com", "/studio"}, {"https://www.youtube.com", "/youtube"},
            {"https://www.linkedin.com", "/linkedin"}, {"https://www.reddit.com", "/reddit"},
            {"https://business.facebook.com", "/business"}, {"https://www.facebook.com", "/facebook"},
        };
        // The quotes are part of the search, so an address is replaced only where it is a whole
        // single-quoted string. X's becomes the server's base plus "/x" in quotes, while a longer
        // address that merely begins with it stays as it is.
        for (const auto &[real, local] : sites) source.replace(QStringLiteral("'%1'").arg(real), "'" + base + local + "'");
        return source;
    }

    // Runs a single step of one routine and returns the value it gave, without the retries or the
    // ledger of a full post. The arguments go in as a, and s is the state from earlier steps,
    // empty when the step is the first. It needs the routine source that SetUp stored.
    Json runStep(const QString &routine, int index, const Json &a, const Json &s = Json::object()) {
        const std::optional<QString> endpoint = test::runTask(chrome->ensureRunning(), 60s);
        // An EXPECT, because the helper returns a value. Without an endpoint it goes on with an
        // empty address, and the step then fails in its own way.
        EXPECT_TRUE(endpoint);
        const SocialPostBrowser::Backend backend{std::nullopt, endpoint.value_or(QString()), "Chromium"};
        const QString script = SocialPostBrowser::_stepScript(*browser._shippedSource, routine, index, a, s);
        return SocialPostBrowser::_stepValue(test::runTask(browser._run(backend, script), 60s));
    }
};

// Each platform's routine posts through the whole chain: the page gets the caption and the
// media, the answer carries the live post's address, and the ledger keeps it.
TEST_F(SocialPostPagesTest, EachPlatformPostsThroughItsComposePage) {
    serveComposePages(site);
    const QString base = site.baseUrl().toString();
    struct Case {
        const char *platform;
        Json extra;
        bool withPicture;
        QString url;
        QStringList seen;  // in what the page recorded
    };
    // YouTube and Reddit have no picture. YouTube gets a clip further down instead, and Reddit is
    // a text post whose expected words show title and body joined by "|".
    const Case cases[] = {
        {"x", Json::object(), true, base + "/x/ada/status/1234", {"Hello from the test"}},
        {"instagram", Json{{"account", "@ada"}}, true, base + "/instagram/p/CxYz12/", {"Hello from the test"}},
        {"youtube", Json{{"title", "A short film"}}, false, "https://youtu.be/abc123",
         {"A short film", "Hello from the test", "kids:1", "public:1"}},
        {"linkedin", Json{{"first_comment", "The link: https://example.org/more"}}, true, base + "/linkedin/feed/update/urn:li:activity:777/", {"Hello from the test"}},
        {"reddit", Json{{"subreddit", "tests"}, {"title", "A title"}}, false, base + "/reddit/r/tests/comments/abc12/a_title/",
         {"A title|Hello from the test"}},
        {"facebook", Json::object(), true, base + "/facebook/ada/posts/555", {"Hello from the test"}},
    };
    PostingServices services = SocialPostBrowser::postingServices();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.platform);
        // Each platform gets its own draft id, such as "pages-x", so that the ledger lookups below
        // cannot find another platform's entry.
        Json arguments{{"platform", c.platform}, {"caption", "Hello from the test"}, {"account", "ada"},
                       {"draft_id", toStd(QStringLiteral("pages-") + c.platform)}};
        if (c.withPicture) arguments["media_paths"] = Json::array({toStd(picture)});
        // Applied after the common arguments so that a case can override them: Instagram's "@ada"
        // replaces "ada".
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it) arguments[it.key()] = it.value();
        // Wrapped in std::string because comparing two char pointers would compare addresses
        // instead of text.
        if (c.platform == std::string("youtube")) arguments["media_paths"] = Json::array({toStd(files.filePath("clip.dat"))});
        if (c.platform == std::string("youtube")) {
            QFile clip(files.filePath("clip.dat"));
            ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
            // The bytes do not matter here: the page only takes the name of the file it is handed.
            clip.write("not really a video");
        }
        // The server keeps the requests of the earlier platforms, so the count is taken before
        // each attempt and has to grow by exactly one. A second press would make it two.
        const qsizetype recordedBefore = site.requestsTo("POST", "/record").size();
        const Json answer = test::runTask(services.attempt(arguments, {}), 240s);
        ASSERT_TRUE(json::isTrue(answer, "ok")) << answer.dump();
        EXPECT_EQ(json::text(answer, "url"), c.url) << answer.dump();
        // Asks the ledger by draft and platform, as a later attempt could, and expects the same
        // address the answer gave.
        EXPECT_EQ(test::runTask(PostOutcomes::instance().postedBefore(QStringLiteral("pages-") + c.platform, c.platform)), c.url);

        const QList<RecordedRequest> recorded = site.requestsTo("POST", "/record");
        ASSERT_EQ(recorded.size(), recordedBefore + 1) << "the post button was pressed once";
        const Json got = recorded.last().json();
        // A contains check, because a page may record more than the caption, as the studio page
        // does with its title and choices.
        for (const QString &words : c.seen) EXPECT_TRUE(json::text(got, "text").contains(words)) << got.dump();
        if (c.platform == std::string("linkedin")) {
            EXPECT_EQ(json::text(answer, "firstComment"), "added") << answer.dump();
            // The page's Post button sends the comment without waiting for it, so the request may
            // reach the site a moment after the routine has seen the comment go.
            EXPECT_TRUE(test::waitUntil([&] { return !site.requestsTo("POST", "/comment").isEmpty(); }, 20s));
            const QList<RecordedRequest> comments = site.requestsTo("POST", "/comment");
            // Exactly one comment, so a repeated click would be noticed too.
            ASSERT_EQ(comments.size(), 1);
            EXPECT_TRUE(comments.first().body.contains("The link: https://example.org/more")) << comments.first().body.toStdString();
        }
        if (c.withPicture || c.platform == std::string("youtube")) {
            // Stops if the key is missing, because got is const and the next line reads it with
            // [], which needs the key to be there.
            ASSERT_TRUE(got.contains("files")) << got.dump();
            EXPECT_EQ(got["files"].size(), 1u) << got.dump();
        }
    }
}

// The cover of a video post reaches YouTube as the video's thumbnail and an Instagram reel as its
// cover photo; a post without a cover (this "video" has no frames to pick one from) leaves the
// pickers alone.
TEST_F(SocialPostPagesTest, AVideosCoverReachesThePlatformsCoverPicker) {
    serveComposePages(site);
    // The same bytes under two names. By its extension .mp4 counts as a video without a look
    // inside, while .dat has to be probed. Neither holds a frame that could serve as a cover.
    for (const char *name : {"clip.mp4", "clip.dat"}) {
        QFile clip(files.filePath(name));
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        clip.write("not really a video");
    }
    // A picture with light and contrast, so it passes as a cover wherever it is measured.
    QImage image(64, 64, QImage::Format_RGB32);
    // Red rises with x and green with y, from 0 to 63 * 4 = 252, which stays within a colour
    // channel's range and gives the picture a wide spread of brightness.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 4, 200));
    const QString cover = files.filePath("hook.png");
    ASSERT_TRUE(image.save(cover));
    PostingServices services = SocialPostBrowser::postingServices();
    // The expected texts end in "|" so that they match the whole name: "thumb:|" is found only
    // when no thumbnail was chosen and cannot match "thumb:hook.png|".
    const struct {
        const char *platform;
        const char *draft;
        const char *media;
        bool withCover;
        const char *thumb;
    } cases[] = {{"youtube", "thumb-1", "clip.mp4", true, "thumb:hook.png|"},
                 {"youtube", "thumb-2", "clip.dat", false, "thumb:|"},
                 {"instagram", "thumb-3", "clip.mp4", true, "cover:hook.png|"},
                 {"instagram", "thumb-4", "clip.dat", false, "cover:|"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.draft);
        Json arguments{{"platform", c.platform}, {"caption", "Hello from the test"}, {"title", "A short film"}, {"draft_id", c.draft},
                       {"media_paths", Json::array({toStd(files.filePath(c.media))})}};
        // Left out entirely for the other cases, so the routine sees a post with no cover argument
        // rather than an empty one.
        if (c.withCover) arguments["cover_path"] = toStd(cover);
        const Json answer = test::runTask(services.attempt(arguments, {}), 240s);
        ASSERT_TRUE(json::isTrue(answer, "ok")) << answer.dump();
        const QList<RecordedRequest> recorded = site.requestsTo("POST", "/record");
        ASSERT_FALSE(recorded.isEmpty());
        // The last record belongs to this case, since the attempt has just reported success. The
        // page's own text shows whether the picker was used, whatever the answer claims.
        EXPECT_TRUE(json::text(recorded.last().json(), "text").contains(c.thumb)) << recorded.last().json().dump();
    }
}

// A dry run works the page up to the post button and never presses it.
TEST_F(SocialPostPagesTest, ADryRunStopsBeforeThePostButton) {
    serveComposePages(site);
    const Json answer = test::runTask(
        browser.post(Json{{"platform", "x"}, {"caption", "Only a rehearsal"}, {"dry_run", true}, {"draft_id", "pages-dry"}}), 240s);
    ASSERT_TRUE(json::isTrue(answer, "ok")) << answer.dump();
    EXPECT_TRUE(json::isTrue(answer, "dryRun"));
    EXPECT_TRUE(site.requestsTo("POST", "/record").isEmpty());
    // A rehearsal must leave no entry in the ledger, or the draft would look as if it had already
    // been posted.
    EXPECT_EQ(test::runTask(PostOutcomes::instance().postedBefore("pages-dry", "x")), std::nullopt);
}

// A compose page that sends the person to a sign-in page: the first step asks for the person
// in the words the app takes for a signed-out account.
TEST_F(SocialPostPagesTest, ASignInWallAsksForThePerson) {
    // Two forms of a wall are tried: LinkedIn's page redirects to a login address, while X's stays
    // at the compose address and shows a username field. A check of the address alone would miss
    // the second.
    site.on("GET", "/linkedin/feed/").reply(test::FakeReply::text(200, fixturePage("<script>location.replace('/linkedin/login?from=feed')</script>"), "text/html"));
    site.on("GET", "/linkedin/login").reply(test::FakeReply::text(200, fixturePage("<input id=username><input type=password>"), "text/html"));
    site.on("GET", "/x/compose/post").reply(test::FakeReply::text(200, fixturePage("<form><input autocomplete=username></form>"), "text/html"));
    for (const char *routine : {"linkedin", "x"}) {
        SCOPED_TRACE(routine);
        const Json value = runStep(routine, 0, Json{{"caption", "hi"}, {"media", Json::array()}});
        EXPECT_FALSE(json::isTrue(value, "ok")) << value.dump();
        EXPECT_TRUE(json::isTrue(value, "needsUser")) << value.dump();
        // The tab is on the loopback server, whose address is no platform's wall, so the wall has
        // to be read from the step's answer.
        const std::optional<QString> wall = test::runTask(browser._signInWall(value, routine, {}));
        EXPECT_EQ(wall, std::optional<QString>(routine)) << value.dump();
    }
}

// A compose page that never shows its box asks to be run again, and says what it waited for.
TEST_F(SocialPostPagesTest, APageThatIsStillLoadingAsksForARetry) {
    // The page loads without trouble but has no editor, which a routine cannot tell from one that
    // is still building itself.
    site.on("GET", "/x/compose/post").reply(test::FakeReply::text(200, fixturePage("<p>Loading…</p>"), "text/html"));
    const Json value = runStep("x", 0, Json{{"caption", "hi"}, {"media", Json::array()}});
    EXPECT_TRUE(json::isTrue(value, "retry")) << value.dump();
    EXPECT_TRUE(json::text(value, "error").contains("compose box")) << value.dump();
    // The state handed back names the page that was opened, so that a repeated step, given this s,
    // can know which page it was working on.
    EXPECT_TRUE(value.contains("s") && value["s"].contains("pageId")) << value.dump();
}

// The account check finds the post by its words and its time, and only then.
TEST_F(SocialPostPagesTest, TheAccountCheckFindsOnlyThisPost) {
    // Taken in UTC with milliseconds, the form the time element carries, so the first post looks
    // as if it was made just now.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    site.on("GET", "/x/ada")
        .reply(test::FakeReply::text(
            200,
            fixturePage(("<article data-testid=tweet><a href='/x/ada/status/42'><time datetime='" + now + "'>now</time></a>"
                  "<div data-testid=tweetText>Hello from the test! https://t.co/abc</div></article>"
                  "<article data-testid=tweet><a href='/x/ada/status/7'><time datetime='2020-01-01T00:00:00Z'>old</time></a>"
                  "<div data-testid=tweetText>An old post</div></article>")
                     .toUtf8()),
            "text/html"));
    // One minute, or 60,000 ms, before now. The first post falls inside this window, and the one
    // from 2020 lies far outside.
    const qint64 since = platform::now().millis() - 60'000;
    // The first caption has three spaces where the page has one, and the page's text ends in a
    // link the caption lacks; both differences must be tolerated. The last caption matches a post
    // word for word, yet is refused for its age.
    const struct {
        const char *caption;
        bool found;
        QString url;
    } cases[] = {
        {"Hello from   the test!", true, site.baseUrl().toString() + "/x/ada/status/42"},
        {"Something never posted", false, ""},
        {"An old post", false, ""},  // before the attempt
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption);
        const Json value = runStep("x_check", 0, Json{{"account", "@ada"}, {"caption", c.caption}, {"since", since}});
        ASSERT_TRUE(json::isTrue(value, "ok")) << value.dump();
        // The default is the opposite of what is expected, so an answer without the "found" key
        // fails instead of passing by luck.
        EXPECT_EQ(value["result"].value("found", !c.found), c.found) << value.dump();
        EXPECT_EQ(json::text(value["result"], "url"), c.url);
    }
    // A page that cannot be read is not "not found".
    const Json unreadable = runStep("x_check", 0, Json{{"account", "nobody"}, {"caption", "hi"}, {"since", since}});
    // No page was set up for this account. The step has to fail, because an ok answer with found
    // false would say that the post is certainly not there.
    EXPECT_FALSE(json::isTrue(unreadable, "ok")) << unreadable.dump();
}

// The LinkedIn sponsoring steps on a page like Campaign Manager's: "find" through the agent's
// tool reports the approved post; "request" asks for approval and hands on the approval link.
TEST_F(SocialPostPagesTest, SponsorStepsWorkCampaignManager) {
    // The account and campaign numbers match those in the arguments below, from which the routine
    // has to build this address.
    const QString creatives = "/linkedin/campaignmanager/accounts/501/campaigns/9001/creatives";
    // Serves the campaign page with the given table rows, so that a later call can change the
    // post's status at the same address. The table, the dialog and the approval link all start
    // hidden and appear only as the buttons are clicked in order.
    const auto manager = [&](const char *rows) {
        site.on("GET", creatives)
            .reply(test::FakeReply::text(200, fixturePage(QByteArray(R"HTML(
<main><button onclick="list.hidden = false">Browse existing content</button><input type="search" placeholder="Search">
<table id="list" hidden>)HTML") + rows + R"HTML(</table>
<button onclick="dialog.hidden = false">Request approval</button>
<div id="dialog" hidden><button onclick="tab.hidden = false">Send request</button></div>
<div id="tab" hidden><button>Requests</button><a href="https://www.linkedin.com/sponsorship-permissions?consentId=4242">Copy request link</a></div>
</main>)HTML"), "text/html"));
    };
    const Json arguments{{"account_id", "501"}, {"campaign_id", "9001"}, {"post_url", "https://www.linkedin.com/posts/ada_post-1"}};
    DeviceTools tools;
    // Gives the tool the same services as the posting tests use, so its routines run in the
    // fixture's browser.
    tools.posting = std::make_shared<PostingServices>(SocialPostBrowser::postingServices());

    // The row shows the last part of the post's address, which is what ties it to post_url, with
    // the status beside it.
    manager("<tr><td>ada_post-1</td><td>Approved</td></tr>");
    // A copy, so that the shared arguments stay without a step when the request below uses them.
    Json find = arguments;
    find["step"] = "find";
    const DeviceToolResult found = test::runTask(tools._linkedinSponsorBrowser(find, {}), 240s);
    // Checks that a result exists before the lines below dereference it.
    ASSERT_TRUE(found.ok && found.result) << found.error.toStdString();
    EXPECT_EQ(found.result->value("found", false), true) << found.result->dump();
    EXPECT_EQ(found.result->value("approved", false), true) << found.result->dump();
    EXPECT_EQ(json::text(*found.result, "next"), "It is approved: run step \"attach\".");

    manager("<tr><td>ada_post-1</td><td>Not sponsored</td></tr>");
    // Takes the tool's path apart: the arguments are converted, the routine is run through the
    // services, and its raw outcome is turned into the answer by a separate call below.
    const Json run = test::runTask(tools.posting->runRoutine("linkedin_sponsor_request", LinkedInSponsorBrowser::routineArgs(arguments),
                                                             "", "", {}), 240s);
    const Json answer = LinkedInSponsorBrowser::answer("request", run, arguments);
    EXPECT_EQ(answer.value("requested", false), true) << answer.dump();
    // The link is handed on exactly as the page holds it, since the person who must approve needs
    // the real address.
    EXPECT_EQ(json::text(answer, "consent_url"), "https://www.linkedin.com/sponsorship-permissions?consentId=4242") << answer.dump();
}

} // namespace
