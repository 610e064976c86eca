#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh::platform::cloud {

// App attestation: activation always succeeds; no token is attached anywhere.
class AppCheck {
public:
    QCoro::Task<> activate(QString provider = {}) {
        _activated = true;
        _provider = std::move(provider);
        co_return;
    }
    bool isActivated() const { return _activated; }
    const QString &provider() const { return _provider; }
private:
    bool _activated = false;
    QString _provider;
};

} // namespace qh::platform::cloud
