/*
 * Keeps the edit form for one carousel slide: open loads the slide's stored prompt, texts and
 * references through the viewer, and submitEdits sends the edited values back through it.
 * References the person adds are uploaded first and only their urls are kept, to go along with the
 * submit. Submitting and uploading each have their own flag against a second start, and the
 * coroutines check a QPointer after their waits because the sheet may be gone.
 */
#include "features/agent_chat/turn/sheets/regenerate_prompt_sheet.h"

#include <QVariantMap>
#include "features/agent_chat/turn/media/carousel_fullscreen_viewer.h"
#include "features/agent_chat/turn/media/context_image_picker.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

namespace {

// Empty until a test sets it; uploadReferences then falls back to the picker's own upload. The
// value is shared by every sheet in the process.
RegeneratePromptSheet::Upload &regenUpload() {
    static RegeneratePromptSheet::Upload upload;
    return upload;
}

// Missing and null both give an empty string. Other values that are not strings are written out as
// JSON, so 3 becomes "3", where reading them as a string would throw.
QString slideText(const Json &slide, const char *key) {
    const auto it = slide.find(key);
    if (it == slide.end() || it->is_null()) return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

} // namespace

void RegeneratePromptSheet::setUploadForTesting(Upload upload) { regenUpload() = std::move(upload); }

RegeneratePromptSheet::RegeneratePromptSheet(QObject *parent) : QObject(parent) {}

void RegeneratePromptSheet::open(CarouselFullscreenViewer *viewer, int slot) {
    _viewer = viewer;
    _slot = slot;
    _draftId = viewer ? viewer->reviewId() : QString();
    emit changed();
    // With no viewer there is nothing to wait for, so the form counts as loaded at once with its
    // fields unchanged.
    if (!viewer) {
        applySlide(std::nullopt);
        return;
    }
    QPointer<RegeneratePromptSheet> self(this);
    QPointer<CarouselFullscreenViewer> v(viewer);
    auto load = [](QPointer<RegeneratePromptSheet> sheet, QPointer<CarouselFullscreenViewer> owner) -> QCoro::Task<> {
        if (!owner) co_return;
        auto pending = owner->ensureSlideInfo(false);
        co_await std::move(pending);
        if (!sheet) co_return;
        // The slot is read after the wait, so a sheet reopened on another slide meanwhile gets
        // that slide's data. A viewer that has gone gives none.
        sheet->applySlide(owner ? owner->slideFor(sheet->_slot) : std::nullopt);
    };
    platform::fireAndForget(load(self, v), QStringLiteral("[carousel] slide info"));
}

// Without a usable slide the texts and references stay as they are, yet the form still counts as
// loaded, so the view is not left waiting. With one, the references are rebuilt from empty, so
// none remain from an earlier slide.
void RegeneratePromptSheet::applySlide(const std::optional<Json> &slide) {
    if (slide && slide->is_object()) {
        _prompt = slideText(*slide, "scene_prompt");
        _headline = slideText(*slide, "headline");
        _caption = slideText(*slide, "sticker");
        _serverRefs = Json::array();
        const auto refs = slide->find("references");
        if (refs != slide->end() && refs->is_array())
            for (const Json &r : *refs)
                if (r.is_object()) _serverRefs.push_back(r);
    }
    _loaded = true;
    emit changed();
}

QString RegeneratePromptSheet::heading() const {
    // Slots count from 0, so slot 0 is headed "Slide 1".
    return QStringLiteral("Slide %1 \u2014 prompt & references").arg(_slot + 1);
}

QVariantList RegeneratePromptSheet::serverReferences() const {
    QVariantList out;
    for (const Json &r : _serverRefs)
        out << QVariantMap{{QStringLiteral("url"), slideText(r, "url")}, {QStringLiteral("label"), roleLabel(slideText(r, "role"))}};
    return out;
}

QString RegeneratePromptSheet::roleLabel(const QString &role) {
    if (role == QLatin1String("identity")) return QStringLiteral("Identity");
    if (role == QLatin1String("prior_slide")) return QStringLiteral("Previous slide");
    if (role == QLatin1String("user_reference")) return QStringLiteral("Your reference");
    return QStringLiteral("Reference");
}

QString RegeneratePromptSheet::referenceKey(const QString &draftId) {
    return ContextImagePicker::cleanedStorageKey(ContextImagePicker::slideReferenceKey(draftId));
}

void RegeneratePromptSheet::submit() { platform::fireAndForget(submitEdits(), QStringLiteral("[carousel] regenerate")); }

// An empty optional means success. The preset text is what the person sees when there is no viewer
// to send through.
QCoro::Task<> RegeneratePromptSheet::submitEdits() {
    if (_submitting) co_return;
    _submitting = true;
    _error.clear();
    emit changed();
    QPointer<RegeneratePromptSheet> self(this);
    std::optional<QString> error = QStringLiteral("Regenerate failed");
    if (_viewer) {
        auto sending = _viewer->submit(_slot, _prompt, _headline, _caption, _added);
        error = co_await std::move(sending);
    }
    if (!self) co_return;
    if (!error) {
        // _submitting stays set here, so another press while the sheet closes sends nothing.
        emit closeRequested();
        co_return;
    }
    _submitting = false;
    _error = *error;
    emit changed();
}

void RegeneratePromptSheet::pickReference() {
    platform::fireAndForget(pickAndUploadReference(), QStringLiteral("[carousel] references"));
}

QCoro::Task<> RegeneratePromptSheet::pickAndUploadReference() {
    if (_uploading) co_return;
    QPointer<RegeneratePromptSheet> self(this);
    auto picking = ContextImagePicker::pickFromComputer();
    const QStringList files = co_await std::move(picking);
    if (!self) co_return;
    // The flag is not held while the file dialog is open, so uploadReferences tests it again; it
    // also ignores an empty choice.
    co_await uploadReferences(files);
}

QCoro::Task<> RegeneratePromptSheet::uploadReferences(QStringList files) {
    if (_uploading || files.isEmpty()) co_return;
    _uploading = true;
    emit changed();
    QPointer<RegeneratePromptSheet> self(this);
    QStringList urls;
    try {
        const QString key = referenceKey(_draftId);
        auto uploading = regenUpload() ? regenUpload()(files, QString::fromLatin1(kReferenceFolder), key)
                                       : ContextImagePicker::uploadPicked(files, QString::fromLatin1(kReferenceFolder), key);
        urls = co_await std::move(uploading);
    } catch (...) {
        // Whatever failed outside the per-file steps leaves the list as it was.
    }
    if (!self) co_return;
    // After an exception urls is still empty, so this adds nothing and the flag below is released
    // all the same.
    _added << urls;
    _uploading = false;
    emit changed();
}

void RegeneratePromptSheet::removeAdded(int index) {
    // The index comes from outside, and removeAt needs one that lies inside the list.
    if (index < 0 || index >= _added.size()) return;
    _added.removeAt(index);
    emit changed();
}

} // namespace qh
