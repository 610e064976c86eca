#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <unistd.h>
#include <QFile>
#include <QTemporaryFile>

namespace qh::test {

// Records every Qt message while it lives (the handler installed before it is put back after).
class MessageCapture {
public:
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageCapture() : _outer(s_current) {
        s_current = this;
        _previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture() {
        qInstallMessageHandler(_previous);
        s_current = _outer;
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QStringList texts() const {
        QStringList out;
        for (const auto &m : messages) out << m.text;
        return out;
    }

    std::vector<Message> messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (s_current) s_current->messages.push_back({type, QString::fromUtf8(context.category), text});
    }
    inline static MessageCapture *s_current = nullptr;
    MessageCapture *_outer;
    QtMessageHandler _previous;
};

// Sends file descriptor 1 (standard output) to a temporary file while it lives.
class StdoutCapture {
public:
    StdoutCapture() {
        _file.open();
        std::fflush(stdout);
        _saved = ::dup(1);
        ::dup2(_file.handle(), 1);
    }
    ~StdoutCapture() { finish(); }
    // Stops capturing and gives what was written.
    QString finish() {
        if (_saved >= 0) {
            std::fflush(stdout);
            ::dup2(_saved, 1);
            ::close(_saved);
            _saved = -1;
            QFile read(_file.fileName());
            if (read.open(QIODevice::ReadOnly)) _text = QString::fromUtf8(read.readAll());
        }
        return _text;
    }

private:
    QTemporaryFile _file;
    int _saved = -1;
    QString _text;
};

} // namespace qh::test
