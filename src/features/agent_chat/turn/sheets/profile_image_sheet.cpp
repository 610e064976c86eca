/*
 * Holds the state of the picture chooser: load fetches in the background and passes its result to
 * setImages, toggle changes the choice, and tiles and the button text are computed afresh from
 * that state. Changes are announced through the one changed signal, on which the view's bindings
 * depend.
 */
#include "features/agent_chat/turn/sheets/profile_image_sheet.h"

#include <QPointer>
#include <QVariantMap>
#include "features/agent_chat/turn/media/context_image_picker.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

QVariantList ProfileImageSheet::tiles() const {
    QVariantList out;
    for (const auto &[url, label] : _images) {
        const bool added = _attached.contains(url);
        out << QVariantMap{{QStringLiteral("url"), url},
                           {QStringLiteral("label"), added ? QStringLiteral("Added") : label},
                           {QStringLiteral("added"), added},
                           {QStringLiteral("selected"), _selected.contains(url)}};
    }
    return out;
}

QString ProfileImageSheet::buttonText() const { return ContextImagePicker::addButtonText(int(_selected.size())); }

void ProfileImageSheet::load(const QString &avatarId) {
    QPointer<ProfileImageSheet> self(this);
    // State travels as parameters, which the coroutine frame keeps; the QPointer covers a sheet
    // closed before the pictures arrive.
    auto run = [](QPointer<ProfileImageSheet> sheet, QString id) -> QCoro::Task<> {
        auto loading = ContextImagePicker::loadProfileImages(id);
        const QList<ProfileImage> images = co_await std::move(loading);
        if (!sheet) co_return;
        QVariantList list;
        for (const ProfileImage &i : images) list << QVariantList{i.url, i.label};
        sheet->setImages(list);
    };
    platform::fireAndForget(run(self, avatarId), QStringLiteral("[context images] profile"));
}

// Entries that are not two-element lists are skipped. Loading ends even when nothing remains, so
// an empty result does not look like waiting.
void ProfileImageSheet::setImages(const QVariantList &urlsAndLabels) {
    _images.clear();
    for (const QVariant &v : urlsAndLabels) {
        const QVariantList pair = v.toList();
        if (pair.size() == 2) _images.append({pair[0].toString(), pair[1].toString()});
    }
    _loading = false;
    emit changed();
}

void ProfileImageSheet::toggle(const QString &url) {
    if (_attached.contains(url)) return;
    // removeOne returns false when the url was absent, and only then is it appended; choosing A,
    // B, A, A gives B, A.
    if (!_selected.removeOne(url)) _selected << url;
    emit changed();
}

} // namespace qh
