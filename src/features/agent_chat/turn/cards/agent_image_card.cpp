/*
 * Holds what an image card shows and makes new takes of the picture. The getters read one JSON
 * context: the result of the last regeneration while it is held, else the one from the input, else
 * an empty object. The person's own prompt, ratio and references sit beside it and take precedence
 * in a new request. runRegenerate() builds its call from those same getters, and on success its
 * result becomes the context they read.
 */
#include "features/agent_chat/turn/cards/agent_image_card.h"

#include <cmath>
#include "features/agent_chat/turn/media/media_urls.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

QString aicText(const Json &map, std::string_view key) {
    const Json *v = json::member(map, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

QStringList aicTexts(const Json &map, std::string_view key) {
    QStringList out;
    if (const Json *list = json::array(json::member(map, key)))
        for (const Json &v : *list)
            if (v.is_string()) out << QString::fromStdString(v.get<std::string>());
    return out;
}

} // namespace

const QStringList &AgentImageCardState::supportedAspects() {
    static const QStringList aspects{"1:1", "4:5", "3:4", "9:16", "16:9", "4:3", "5:4"};
    return aspects;
}

void AgentImageCardState::setInput(const Input &input) {
    if (_override) {
        const bool otherMap = input.context != _in.context;
        const QStringList overrideTakes = aicTexts(*_override, "takes");
        const QStringList newTakes = input.context ? aicTexts(*input.context, "takes") : QStringList();
        // A regenerated context is kept only until the input catches up: it goes when the input's
        // context changes, or when the input already lists its newest take, such as b in [a, b].
        if (otherMap || (!overrideTakes.isEmpty() && newTakes.contains(overrideTakes.last()))) _override.reset();
    }
    _in = input;
}

Json AgentImageCardState::ctx() const {
    if (_override) return *_override;
    if (_in.context && _in.context->is_object()) return *_in.context;
    return Json::object();
}

QStringList AgentImageCardState::takes() const { return aicTexts(ctx(), "takes"); }

int AgentImageCardState::takeIndex() const {
    const Json c = ctx();
    const Json *v = json::member(c, "takeIndex");
    // A fraction is cut toward zero, so 1.9 reads as 1; a missing or non-number value reads as 0.
    return v && v->is_number() ? int(std::trunc(v->get<double>())) : 0;
}

int AgentImageCardState::takeCount() const {
    const Json c = ctx();
    const Json *v = json::member(c, "takeCount");
    return v && v->is_number() ? int(v->get<double>()) : 1;
}

QString AgentImageCardState::shownUrl() const {
    const QStringList t = takes();
    const int i = shownIndex();
    // The count and the list are separate fields: with takeCount 3 but one listed take, index 2
    // falls back to the input's url.
    if (i >= 0 && i < t.size()) return t[i];
    return _in.url;
}

QString AgentImageCardState::prompt() const { return aicText(ctx(), "prompt").trimmed(); }

QString AgentImageCardState::effectivePrompt() const {
    const QString typed = _promptText.value_or(QString()).trimmed();
    return typed.isEmpty() ? prompt() : typed;
}

QString AgentImageCardState::aspect() const {
    const QString fromCtx = aicText(ctx(), "aspectRatio").trimmed();
    return fromCtx.isEmpty() ? _in.aspectRatio.trimmed() : fromCtx;
}

bool AgentImageCardState::isEdit() const { return json::isTrue(ctx(), "isEdit"); }

QStringList AgentImageCardState::references() const {
    // A chosen list is returned unfiltered, even when empty; only the context's entries are
    // limited to those starting with http.
    if (_chosenReferences) return *_chosenReferences;
    QStringList out;
    for (const QString &r : aicTexts(ctx(), "references"))
        if (r.startsWith(QLatin1String("http"))) out << r;
    return out;
}

double AgentImageCardState::aspectValue() const {
    const QStringList parts = aspect().split(QLatin1Char(':'));
    if (parts.size() == 2) {
        bool okA = false, okB = false;
        const double a = parts[0].toDouble(&okA), b = parts[1].toDouble(&okB);
        // "4:5" gives 0.8; "0:5", "wide" or an empty ratio falls through to 16:9.
        if (okA && okB && a > 0 && b > 0) return a / b;
    }
    return 16.0 / 9.0;
}

QString AgentImageCardState::barText() const {
    if (_in.generating || _busy) return QStringLiteral("Generating");
    if (takeCount() < 2) return isEdit() ? QStringLiteral("Edit") : QString();
    return QStringLiteral("%1 / %2").arg(shownIndex() + 1).arg(takeCount());
}

QString AgentImageCardState::referencesLabel() const {
    const qsizetype n = references().size();
    return n == 0 ? QStringLiteral("References") : QStringLiteral("References \u00B7 %1").arg(n);
}

QString AgentImageCardState::referencesNote() const {
    const qsizetype n = references().size();
    if (n > 6) return QStringLiteral("Regenerate uses the first 6.");
    if (n == 0) return QStringLiteral("None yet \u2014 add one to steer likeness, which a prompt alone cannot.");
    return {};
}

QString AgentImageCardState::pickerValue() const {
    const QString current = _chosenAspect.value_or(aspect());
    return supportedAspects().contains(current) ? current : QStringLiteral("Same as this image");
}

QStringList AgentImageCardState::pickerMenu() const {
    const QString current = _chosenAspect.value_or(aspect());
    QStringList menu;
    // For a ratio such as 2:3 the menu has eight entries, this one first, matching what
    // pickerValue() shows.
    if (!supportedAspects().contains(current)) menu << QStringLiteral("Same as this image");
    return menu + supportedAspects();
}

QString AgentImageCardState::downloadTitle() const {
    const QString title = _in.title.trimmed();
    static const QStringList generic{"generated image", "image edit", "image", "untitled"};
    // "Image Edit" is matched in lower case and gives way to the prompt.
    if (title.isEmpty() || generic.contains(title.toLower())) return prompt();
    return title;
}

void AgentImageCardState::pick(int index) {
    if (index >= 0 && index < takeCount()) _pickedIndex = index;
}

QCoro::Task<> AgentImageCardState::runRegenerate(Hooks hooks, std::function<bool()> alive) {
    if (!hooks.regenerate || _busy) co_return;
    const QString promptText = effectivePrompt();
    if (promptText.isEmpty()) {
        _error = QStringLiteral("Write a prompt first.");
        co_return;
    }
    // Set before the first co_await, so a second call made while this one is suspended returns at
    // the check above.
    _busy = true;
    _error.reset();
    QString aspectText = _chosenAspect.value_or(aspect());
    if (!supportedAspects().contains(aspectText)) {
        const QString url = MediaUrls::resolveMediaUrl(shownUrl()).value_or(shownUrl());
        // Cleared so that without a url, a hook or a measured result the call below gets 1:1.
        aspectText.clear();
        if (!url.isEmpty() && hooks.measureAspect) {
            auto measuring = hooks.measureAspect(url);
            aspectText = co_await std::move(measuring);
            // The card may have gone during the wait; no member may be touched before this check.
            if (!alive()) co_return;
        }
    }
    QStringList refs;
    // Chosen references have not been filtered, so the http test is repeated here; of eight usable
    // ones the first six go.
    for (const QString &r : references())
        if (r.startsWith(QLatin1String("http")) && refs.size() < 6) refs << r;
    std::exception_ptr failure;
    std::optional<Json> made;
    try {
        auto making = hooks.regenerate(promptText, refs, aspectText.isEmpty() ? QStringLiteral("1:1") : aspectText);
        made = co_await std::move(making);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive()) co_return;
    if (made) {
        _override = *made;
        _pickedIndex.reset();
        _chosenAspect.reset();
    } else {
        // failure is null when the call returned nothing without throwing, so messageFor gets a
        // null pointer then.
        const QString message = hooks.messageFor ? hooks.messageFor(failure) : QString();
        _error = message.isEmpty() ? QStringLiteral("The picture could not be made. Try again.") : message;
    }
    _busy = false;
}

} // namespace qh
