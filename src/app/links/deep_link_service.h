#pragma once
#include <QString>

namespace qh {

// Builds the music library's share links.
class DeepLinkService {
public:
    static DeepLinkService &instance();

    QString shareHost() const;
    // "https://" + host + "/music/" + the id, URI-component-encoded.
    QString createMusicLink(const QString &id) const;

private:
    DeepLinkService() = default;
};

} // namespace qh
