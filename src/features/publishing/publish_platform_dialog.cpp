/*
 * Holds what a person chooses in the publish dialog and turns it into a result once the entries
 * pass the checks. show() creates the state object, hands it to the view and waits; meanwhile taps
 * change _selected and the texts, and changed() tells the view to read the rows and button label
 * again. publish() has to succeed before the dialog closes with a true value, since it alone fills
 * the _result that show() returns. The rows come from matching the connected ids against the fixed
 * table in SocialPlatform::all().
 */
#include "features/publishing/publish_platform_dialog.h"
#include "platform/text/thread_parts.h"

#include <QColor>
#include <QPointer>
#include <QUrl>
#include "platform/json_fields.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {

void showPublishRefusal(const QString &title, const QString &message) {
    platform::Message m;
    m.kind = QStringLiteral("warning");
    m.title = title;
    m.text = message;
    QColor orange(0xFF, 0x98, 0x00);
    orange.setAlphaF(0.9);
    m.style = {{QStringLiteral("backgroundColor"), orange}, {QStringLiteral("position"), QStringLiteral("bottom")}};
    platform::Navigator::instance().snackbar().show(std::move(m));
}

QString firstPresentText(const Json &map, std::initializer_list<std::string_view> keys) {
    const Json *v = json::firstPresent(map, keys);
    return v ? json::text(v) : QString();
}

} // namespace

QString postContentTypeName(PostContentType type) {
    switch (type) {
    case PostContentType::video: return QStringLiteral("video");
    case PostContentType::image: return QStringLiteral("image");
    case PostContentType::carousel: return QStringLiteral("carousel");
    case PostContentType::text: return QStringLiteral("text");
    case PostContentType::music: return QStringLiteral("music");
    }
    return QStringLiteral("video");
}

// The own feed carries an image asset and no icon key, the other rows the reverse. Connected ids
// are matched against the ids here, letter case included, so an id missing from this table gets no
// row in the dialog.
const QList<SocialPlatform> &SocialPlatform::all() {
    static const QList<SocialPlatform> table{
        {"quarnhold", "Quarnhold", "assets/images/logo.png", {}, true},
        {"tiktok", "TikTok", {}, "tiktok", false},
        {"instagram", "Instagram", {}, "instagram", false},
        {"youtube", "YouTube", {}, "youtube", false},
        {"facebook", "Facebook", {}, "facebook", false},
        {"x", "X (Twitter)", {}, "x-twitter", false},
        {"threads", "Threads", {}, "threads", false},
        {"linkedin", "LinkedIn", {}, "linkedin", false},
        {"pinterest", "Pinterest", {}, "pinterest", false},
        {"reddit", "Reddit", {}, "reddit-alien", false},
    };
    return table;
}

std::optional<SocialPlatform> SocialPlatform::getById(const QString &id) {
    for (const SocialPlatform &p : all())
        if (p.id == id) return p;
    return std::nullopt;
}


// _config is declared first and therefore initialized first. The later initializers must read
// _config, because the config parameter has been moved from by then.
PublishPlatformDialog::PublishPlatformDialog(Config config, QObject *parent)
    : QObject(parent), _config(std::move(config)), _titleText(_config.title.value_or(QString())),
      _descriptionText(_config.description), _subredditText(_config.initialSubreddit.value_or(QString())),
      _facebookPageIdText(_config.initialFacebookPageId.value_or(QString())), _selected{QStringLiteral("quarnhold")} {
    // The two lists start equal and then part: _initialPosts keeps the opening texts for
    // threadPosts() and previewText(), while _threadPosts takes the edits.
    if (_config.thread) _initialPosts = _threadPosts = platform::text::threadParts(_config.description);
}

void PublishPlatformDialog::setThreadPost(int index, const QString &text) {
    if (index < 0 || index >= _threadPosts.size() || _threadPosts[index] == text) return;
    _threadPosts[index] = text;
    // A post emptied here is left out, as the creator leaves out an empty post.
    QStringList kept;
    // An emptied post keeps its place in _threadPosts, so the view's indexes stay valid; only the
    // joined text leaves it out. Posts "A", " " and "C" become "A", a "---" line and "C".
    for (const QString &post : std::as_const(_threadPosts))
        if (!post.trimmed().isEmpty()) kept << post.trimmed();
    _descriptionText = kept.join(QStringLiteral("\n\n---\n\n"));
    emit changed();
}

QCoro::Task<std::optional<PublishPlatformResult>> PublishPlatformDialog::show(Config config) {
    auto *state = new PublishPlatformDialog(std::move(config));
    // The object has no parent, so this coroutine has to delete it. The guard turns null if
    // something else destroys the object during the wait, and the caller then gets no result
    // instead of a read through a dangling pointer.
    QPointer<PublishPlatformDialog> guard(state);
    platform::Modal options;
    options.dismissible = false;
    QColor barrier(Qt::black);
    barrier.setAlphaF(AppThemeService::fromRegistry().isLightMode() ? 0.38 : 0.70);
    options.style = {{QStringLiteral("barrierColor"), barrier}};
    auto showing = platform::Navigator::instance().showDialog(
        QUrl(QString::fromLatin1(kViewUrl)), {{QStringLiteral("dialog"), QVariant::fromValue<QObject *>(state)}}, options);
    const QVariant closedWith = co_await std::move(showing);
    std::optional<PublishPlatformResult> result;
    if (guard) {
        // The result is copied out before deletion is scheduled. A close value that is not true,
        // such as an empty one, gives nullopt even if publish() had already filled _result.
        if (closedWith.toBool()) result = guard->result();
        guard->deleteLater();
    }
    co_return result;
}

QString PublishPlatformDialog::contentTypeName() const { return postContentTypeName(_config.contentType); }

QString PublishPlatformDialog::headerTitle() const {
    switch (_config.contentType) {
    case PostContentType::video: return QStringLiteral("Publish Video");
    case PostContentType::image: return QStringLiteral("Publish Image");
    case PostContentType::carousel: return QStringLiteral("Publish Carousel");
    case PostContentType::text: return QStringLiteral("Publish Post");
    case PostContentType::music: return QStringLiteral("Publish Music");
    }
    return {};
}

QString PublishPlatformDialog::previewText() const {
    // Reads the opening texts and not the edited ones, which fits the CONSTANT property. A text of
    // 201 characters shows its first 200 and an ellipsis; one of 200 is shown whole.
    const QString d = _threadPosts.size() > 1 ? _initialPosts.first() : _config.description;
    return d.size() > 200 ? d.left(200) + QStringLiteral("\u2026") : d;
}

QString PublishPlatformDialog::badgeLabel() const {
    switch (_config.contentType) {
    case PostContentType::video: return QStringLiteral("Video");
    case PostContentType::image: return QStringLiteral("Image");
    case PostContentType::carousel: return QStringLiteral("Carousel");
    case PostContentType::music: return QStringLiteral("Music");
    case PostContentType::text: return {};
    }
    return {};
}

QString PublishPlatformDialog::hintText() const {
    // A published song is on the trending list this computer's server answers, the person's own
    // included. Said before publishing: it is not there yet.
    if (isMusicTrack())
        return hasConnectedSocials()
                   ? QStringLiteral("Publishing puts your track in Trending Music. Optionally share it to:")
                   : QStringLiteral("Publishing puts your track in Trending Music. Connect socials in Avatar Settings to share externally.");
    if (!hasConnectedSocials()) return QStringLiteral("Connect social accounts in Avatar Settings to publish to more platforms");
    return {};
}

QList<SocialPlatform> PublishPlatformDialog::availablePlatforms() const {
    QList<SocialPlatform> out;
    // The dereference relies on the table holding a quarnhold row; without it the optional would
    // be empty. A track gets no own-feed row.
    if (!isMusicTrack()) out << *SocialPlatform::getById(QStringLiteral("quarnhold"));
    for (const QString &id : _config.connectedPlatforms) {
        // The own feed was settled above. Letting a connected entry for it through would show it
        // twice, or show it for a track.
        if (id == QLatin1String("quarnhold")) continue;
        if (const std::optional<SocialPlatform> p = SocialPlatform::getById(id)) out << *p;
    }
    return out;
}

bool PublishPlatformDialog::hasConnectedSocials() const {
    for (const QString &id : _config.connectedPlatforms)
        if (id != QLatin1String("quarnhold")) return true;
    return false;
}

QString PublishPlatformDialog::accountLine(const QString &platformId) const {
    if (platformId == QLatin1String("quarnhold")) return _config.avatarName;
    const Json *account = json::member(_config.socialAccountDetails, toStd(platformId));
    if (!account || !account->is_object()) return QStringLiteral("Connected");
    // A subreddit of "/r/cats" or "cats" is shown as "r/cats". With "r/" alone nothing is left
    // after the prefix, and the display name is tried next, then the username.
    if (platformId == QLatin1String("reddit")) {
        QString sub = firstPresentText(*account, {"subreddit", "subreddit_name", "subredditName"});
        if (!sub.isEmpty()) {
            if (sub.startsWith(QLatin1String("/r/"))) sub = sub.mid(3);
            else if (sub.startsWith(QLatin1String("r/"))) sub = sub.mid(2);
            if (!sub.isEmpty()) return QStringLiteral("r/") + sub;
        }
    }
    if (platformId == QLatin1String("facebook")) {
        const QString page = firstPresentText(*account, {"page_name", "pageName"});
        if (!page.isEmpty()) return page;
    }
    const QString display = firstPresentText(*account, {"display_name", "displayName"});
    if (!display.isEmpty()) return QLatin1Char('@') + display;
    const QString user = json::text(json::present(*account, "username"));
    // A username of up to 20 characters is shown whole, as in "@studio"; a longer one is replaced
    // by the plain word and not cut.
    if (!user.isEmpty()) return user.size() <= 20 ? QLatin1Char('@') + user : QStringLiteral("Connected");
    return QStringLiteral("Connected");
}

QVariantList PublishPlatformDialog::rows() const {
    QVariantList out;
    for (const SocialPlatform &p : availablePlatforms()) {
        out << QVariantMap{{QStringLiteral("id"), p.id},
                           {QStringLiteral("name"), p.name},
                           {QStringLiteral("isInternal"), p.isInternal},
                           {QStringLiteral("accountLine"), accountLine(p.id)},
                           {QStringLiteral("selected"), _selected.contains(p.id)}};
    }
    return out;
}

// The own feed alone is named. An empty selection passes the loop with onlyOwnFeed still true and
// reads "Publish". Other selections are counted: tiktok alone gives "Publish to 1 platform", and
// with the own feed added "Publish to 2 platforms".
QString PublishPlatformDialog::publishLabel() const {
    if (_selected.size() == 1 && _selected.first() == QLatin1String("quarnhold")) return QStringLiteral("Publish to Quarnhold");
    bool onlyOwnFeed = true;
    for (const QString &id : _selected)
        if (id != QLatin1String("quarnhold")) onlyOwnFeed = false;
    if (onlyOwnFeed) return QStringLiteral("Publish");
    return QStringLiteral("Publish to %1 platform%2").arg(_selected.size()).arg(_selected.size() > 1 ? QStringLiteral("s") : QString());
}

void PublishPlatformDialog::togglePlatform(const QString &id) {
    // removeOne() reports whether the id was there, so one call both tests and removes. A newly
    // chosen id goes to the end, and the result's platforms keep that order.
    if (!_selected.removeOne(id)) _selected << id;
    emit changed();
}

void PublishPlatformDialog::selectAll() {
    _selected.clear();
    for (const SocialPlatform &p : availablePlatforms()) _selected << p.id;
    emit changed();
}

void PublishPlatformDialog::selectNone() {
    _selected.clear();
    emit changed();
}

bool PublishPlatformDialog::publish() {
    const QString title = _titleText.trimmed();
    const QString description = _descriptionText.trimmed();
    // The caption is checked first, so one refusal appears at a time. A refusal returns before
    // _result is touched, and an empty title is accepted.
    if (description.isEmpty()) {
        showPublishRefusal(QStringLiteral("Description Required"), QStringLiteral("Please add a caption for your post"));
        return false;
    }
    if (_selected.isEmpty() && !isMusicTrack()) {
        showPublishRefusal(QStringLiteral("Select Platforms"), QStringLiteral("Please select at least one platform to publish to"));
        return false;
    }
    // Blank subreddit and page fields become nullopt, so readers of the result need not test for
    // empty text.
    const auto noneIfEmpty = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
    _result = PublishPlatformResult{_selected, title, description, noneIfEmpty(_subredditText.trimmed()),
                                    noneIfEmpty(_facebookPageIdText.trimmed())};
    return true;
}

QString PublishPlatformDialog::thumbnailUrl() const {
    const QString url = _config.thumbnailUrl.trimmed();
    if (url.startsWith(u'/')) return QUrl::fromLocalFile(url).toString();
    return url;
}

} // namespace qh
