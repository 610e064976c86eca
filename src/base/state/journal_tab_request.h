#pragma once
#include <QObject>

namespace qh {

// Asks the journal view to move to an inner tab and maybe focus its composer. The value is a
// counter that every request raises, so listeners hear a request equal to the previous one.
class JournalTabRequest : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY valueChanged)
    Q_PROPERTY(int journalTab READ journalTab NOTIFY valueChanged)
    Q_PROPERTY(bool focusComposer READ focusComposer NOTIFY valueChanged)
public:
    using QObject::QObject;

    int value() const { return _value; }
    int journalTab() const { return _journalTab; }
    bool focusComposer() const { return _focusComposer; }

    Q_INVOKABLE void request(int journalTab, bool focusComposer = false);

signals:
    void valueChanged();

private:
    int _value = 0;
    int _journalTab = 0;
    bool _focusComposer = false;
};

// The process-wide request the journal view listens to.
JournalTabRequest &journalTabRequest();

} // namespace qh
