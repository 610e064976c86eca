#pragma once
#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// How the dictation controls look in each state: the glyphs, the recording red and the
// colours and labels of the idle and listening looks.
class DictationStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString microphoneGlyph READ microphoneGlyph CONSTANT)
    Q_PROPERTY(QString stopGlyph READ stopGlyph CONSTANT)
    Q_PROPERTY(QColor recordingRed READ recordingRed CONSTANT)
    Q_PROPERTY(QString listeningText READ listeningText CONSTANT)
    Q_PROPERTY(QString stopLabel READ stopLabel CONSTANT)
public:
    using QObject::QObject;
    static DictationStyle *create(QQmlEngine *, QJSEngine *) { return new DictationStyle; }

    static QString microphoneGlyph();
    static QString stopGlyph();
    static QColor recordingRed() { return QColor::fromRgba(0xFFFF6B6B); }
    static QString listeningText() { return QStringLiteral("Listening — speak, then tap stop"); }
    static QString stopLabel() { return QStringLiteral("Stop"); }

    Q_INVOKABLE static QString buttonGlyph(bool listening);
    Q_INVOKABLE static QColor buttonFill(bool listening);
    Q_INVOKABLE static QColor buttonBorder(bool listening);
    Q_INVOKABLE static QColor glyphColor(bool listening, bool light);
    // The theme's secondary text colour: the bar's text and the idle microphone.
    Q_INVOKABLE static QColor secondaryText(bool light);
    Q_INVOKABLE static QString accessibleLabel(bool listening);
};

} // namespace qh
