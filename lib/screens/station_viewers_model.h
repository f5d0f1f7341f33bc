#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QDateTime;

namespace nidora {

class AppLocalizations;
class WebRtcController;

// What the camera station screen shows of the viewers it lets in: the person's question about
// the oldest viewer waiting (the others follow one after the other), the pairing code while a
// new pair is made, what a viewer's connection is not ("Not verified", a failed identity check),
// and the remembered viewers with their Remove. Notifies `changed` whenever its controller does.
class StationViewersModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the station screen model")
    Q_PROPERTY(bool questionShown READ questionShown NOTIFY changed)
    // "<name> wants to watch", or empty.
    Q_PROPERTY(QString questionText READ questionText NOTIFY changed)
    // "Pairing code: 123 456" while a viewer is paired for the first time, else empty.
    Q_PROPERTY(QString pairingCodeText READ pairingCodeText NOTIFY changed)
    // One line per viewer of note: "<name>: Camera identity check failed", "<name>: Not verified".
    Q_PROPERTY(QStringList notices READ notices NOTIFY changed)
    // [{"pairId", "name", "lastSeenText"}], first allowed first.
    Q_PROPERTY(QVariantList remembered READ remembered NOTIFY changed)
    // The station's stored setting: every viewer with the PIN gets in without a question.
    Q_PROPERTY(bool allowAnyViewerWithPin READ allowAnyViewerWithPin WRITE setAllowAnyViewerWithPin NOTIFY changed)
public:
    StationViewersModel(WebRtcController* controller, const AppLocalizations& texts, QObject* parent = nullptr);

    void setTexts(const AppLocalizations& texts);

    bool questionShown() const { return !askedId().isEmpty(); }
    QString questionText() const;
    QString pairingCodeText() const;
    QStringList notices() const;
    QVariantList remembered() const;
    bool allowAnyViewerWithPin() const;
    void setAllowAnyViewerWithPin(bool open);
    // "Last seen 3/1/27 9:41" in the texts' language.
    QString lastSeenText(const QDateTime& when) const;

    // The person's answer to the question shown; nothing when none shows.
    Q_INVOKABLE void allow();
    Q_INVOKABLE void deny();
    // Forgets a remembered viewer and ends its connection.
    Q_INVOKABLE void remove(const QString& pairId);

Q_SIGNALS:
    void changed();

private:
    // The peer id of the viewer the question is about; empty when nobody waits.
    QString askedId() const;
    QVariantMap asked() const;

    QPointer<WebRtcController> m_controller;
    const AppLocalizations* m_texts;
};

} // namespace nidora
