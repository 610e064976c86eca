#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/net/response.h"

namespace qh {

// The two kinds of story material; a scene is "scenario" on the wire and in the data.
enum class StoryKind { Character, Scenario };

// The path word of a kind: "character" or "scenario".
QString storyPathWord(StoryKind kind);

// A refused edit, upload or redraw: a message meant for the person, and the real people the
// server found in the text (empty unless that was the reason).
class StoryEditError : public std::runtime_error {
public:
    explicit StoryEditError(const QString &message, QStringList people = {})
        : std::runtime_error(message.toStdString()), _message(message), _people(std::move(people)) {}
    const QString &message() const { return _message; }
    const QStringList &people() const { return _people; }

private:
    QString _message;
    QStringList _people;
};

// The answer to a visibility change: accepted, refused with a message, or held back because
// the text names real people (then `people` lists them).
struct StoryVisibilityResult {
    bool ok = false;
    std::optional<QString> error;
    QStringList people;
};

// The product server's operations on one character or scene: who can play it, its fields and
// its picture. No state; every request carries the signed-in person's token.
class StoryService {
public:
    StoryService() = delete;

    static inline const QString VisibilityFailed = QStringLiteral("Could not change who can play it.");
    static inline const QString NamesRealPeople = QStringLiteral("This names real people from your life.");
    static inline const QString EditFailed = QStringLiteral("Your changes couldn't be saved. Try again.");
    static inline const QString StorageFull = QStringLiteral("Your storage is full. Upgrade or free some space to keep uploading.");
    static inline const QString UploadFailed = QStringLiteral("That picture could not be uploaded.");
    static inline const QString RedrawFailed = QStringLiteral("A new picture couldn't be started. Try again.");

    static constexpr std::chrono::seconds VisibilityTimeout{30};
    static constexpr std::chrono::seconds UploadTimeout{90};
    static constexpr std::chrono::seconds RedrawTimeout{60};

    // Never fails: a transport failure or an unreadable answer is `ok` false with VisibilityFailed.
    static QCoro::Task<StoryVisibilityResult> setVisibility(StoryKind kind, QString id, bool isPublic, bool confirmPeople = false);
    // Completes once the server took the edit; throws StoryEditError for a refusal and passes
    // transport errors on.
    static QCoro::Task<> updateEntity(StoryKind kind, QString id, bool confirmPeople, Json fields,
                                      std::optional<QString> pictureUrl = std::nullopt);
    // The stored picture's address. The storage reservation made first is released on every
    // road; a refused reservation sends nothing.
    static QCoro::Task<QString> uploadPicture(QString filePath);
    // Completes once the server started drawing a new picture.
    static QCoro::Task<> redrawPicture(StoryKind kind, QString id);

    // The message of a refusal: "detail" as text, or the "message" of a "detail" object, or
    // the fallback.
    static QString detail(const QByteArray &body, const QString &fallback);
    // One multipart/form-data body with one file part; `boundary` is what the content type names.
    static QByteArray multipartFile(const QString &fieldName, const QString &fileName, const QByteArray &bytes,
                                    const QByteArray &boundary);
};

} // namespace qh
