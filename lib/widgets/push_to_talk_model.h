#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace nidora {

class AppLocalizations;

// The push-to-talk button's behaviour: on a phone or tablet the user holds it to talk (a release
// or a cancelled press ends talking); on a desktop a tap toggles. It asks for a change through
// `talkRequested`; `talking` is what the camera reports back.
class PushToTalkModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool talking READ talking WRITE setTalking NOTIFY changed)
    Q_PROPERTY(bool holdToTalk READ holdToTalk WRITE setHoldToTalk NOTIFY changed)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
public:
    explicit PushToTalkModel(QObject* parent = nullptr);

    bool talking() const { return m_talking; }
    void setTalking(bool talking);
    bool holdToTalk() const { return m_holdToTalk; }
    void setHoldToTalk(bool hold);
    QString language() const;
    void setLanguage(const QString& language);
    QString tooltip() const;

    Q_INVOKABLE void press();
    Q_INVOKABLE void release();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void tap();

Q_SIGNALS:
    void changed();
    void talkRequested(bool on);

private:
    bool m_talking = false;
    bool m_holdToTalk;
    bool m_pressed = false;
    const AppLocalizations* m_texts;
};

} // namespace nidora
