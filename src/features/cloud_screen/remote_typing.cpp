#include "features/cloud_screen/remote_typing.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace qh {

const RemoteKey RemoteTyping::Enter{QStringLiteral("Enter"), 66, QStringLiteral("Return")};
const RemoteKey RemoteTyping::Tab{QStringLiteral("Tab"), 61, QStringLiteral("Tab")};
const RemoteKey RemoteTyping::Backspace{QStringLiteral("Backspace"), 67, QStringLiteral("BackSpace")};

RemoteTyping::RemoteTyping(Combo combo, Key key, Text text, QObject *parent)
    : QObject(parent), _combo(std::move(combo)), _key(std::move(key)), _text(std::move(text)) {}

QStringList RemoteTyping::clusters(const QString &text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype at = finder.position();
        if (at > from) out << text.mid(from, at - from);
        from = at;
    }
    return out;
}

bool RemoteTyping::emitText(const QString &text) {
    if (text.isEmpty()) return false;
    bool enter = false;
    QString run;
    const auto flush = [&] {
        if (!run.isEmpty()) _text(std::exchange(run, {}));
    };
    for (const QString &c : clusters(text)) {
        if (c == QLatin1String("\n") || c == QLatin1String("\r") || c == QLatin1String("\r\n")) {
            flush();
            _key(Enter);
            enter = true;
        } else if (c == QLatin1String("\t")) {
            flush();
            _key(Tab);
        } else {
            run += c;
        }
    }
    flush();
    return enter;
}

void RemoteTyping::onChanged(const QString &now, bool composing) {
    if (now == _last) return;
    const QStringList old = clusters(_last), fresh = clusters(now);
    qsizetype common = 0;
    while (common < old.size() && common < fresh.size() && old[common] == fresh[common]) ++common;
    QString inserted;
    qsizetype insertedClusters = 0;
    for (qsizetype i = common; i < fresh.size(); ++i)
        if (fresh[i] != QStringLiteral("\u200B")) {
            inserted += fresh[i];
            ++insertedClusters;
        }
    qsizetype guards = 0;
    if (common < 2) guards = std::max<qsizetype>(0, std::min<qsizetype>(2, old.size()) - common);
    const qsizetype rest = old.size() - common - guards;
    const qsizetype backspaces = rest > 0 ? rest : guards;

    if (!_armed.isEmpty() && backspaces == 0 && insertedClusters == 1) {
        QString key = inserted.toLower();
        if (key == QLatin1String(" ")) key = QStringLiteral("space");
        static const QRegularExpression plain(QStringLiteral("^[a-z0-9]$"));
        if (key == QLatin1String("space") || plain.match(key).hasMatch()) {
            _combo((takeMods() << key).join(u'+'));
            prime(_last);
            return;
        }
    }
    for (qsizetype i = 0; i < backspaces; ++i) _key(Backspace);
    const bool enter = emitText(inserted);
    _last = now;
    if (enter) {
        prime(guard());
    } else if (!now.startsWith(guard())) {
        QString bare = now;
        bare.remove(QChar(0x200B));
        prime(guard() + bare);
    } else if (now.size() >= 65 && !composing) {
        prime(guard());
    }
}

void RemoteTyping::arm(const QString &modifier) {
    if (!_armed.contains(modifier)) _armed << modifier;
    emit changed();
}

QStringList RemoteTyping::takeMods() {
    QStringList mods;
    for (const char *m : {"ctrl", "alt", "super", "shift"})
        if (_armed.contains(QLatin1String(m))) mods << QString::fromLatin1(m);
    _armed.clear();
    emit changed();
    return mods;
}

void RemoteTyping::setHostIsMac(bool mac) {
    if (mac == _hostIsMac) return;
    _hostIsMac = mac;
    emit changed();
}

} // namespace qh
