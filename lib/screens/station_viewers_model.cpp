/*
 * Turns the controller's viewer lists into texts and rows for QML, computed on each read; only
 * pointers to the controller and the texts are kept. A change in the controller, its destruction
 * or a reset of the remembered viewers raises `changed`, and the getters are then read again. The
 * question, allow() and deny() all go through asked(), the front of the pending list, so they
 * concern the same viewer as long as that list stays as it is. Without a controller there is no
 * question and no row, and the actions do nothing.
 */
#include "screens/station_viewers_model.h"

#include "l10n/app_localizations.h"
#include "services/pairing/pair_verification.h"
#include "services/pairing/remembered_viewers_model.h"
#include "services/webrtc/webrtc_controller.h"

#include <QDateTime>
#include <QLocale>

namespace nidora {

namespace {

// A missing key gives an invalid QVariant and so an empty string; callers need no check of their
// own.
QString textOf(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

StationViewersModel::StationViewersModel(WebRtcController* controller, const AppLocalizations& texts, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_texts(&texts)
{
    // m_controller is never set again after this, so a model made without a controller stays empty
    // and a new controller needs a new model.
    if (!controller)
        return;
    connect(controller, &WebRtcController::changed, this, &StationViewersModel::changed);
    // Qt clears QPointers before it emits destroyed(), so the getters read in answer to this
    // already see no controller.
    connect(controller, &QObject::destroyed, this, &StationViewersModel::changed);
    // Last seen changes without the controller's word.
    connect(controller->rememberedViewersModel(), &QAbstractItemModel::modelReset, this, &StationViewersModel::changed);
}

void StationViewersModel::setTexts(const AppLocalizations& texts)
{
    // Compares addresses, not contents: the texts are not owned and must live until setTexts()
    // replaces them or this model goes.
    if (&texts == m_texts)
        return;
    m_texts = &texts;
    Q_EMIT changed();
}

QVariantMap StationViewersModel::asked() const
{
    // value(0) of an empty list is an invalid QVariant, whose map is empty, so "nobody waits"
    // needs no branch.
    return m_controller ? m_controller->pendingViewers().value(0).toMap() : QVariantMap();
}

QString StationViewersModel::askedId() const
{
    return textOf(asked(), "id");
}

QString StationViewersModel::questionText() const
{
    const QVariantMap viewer = asked();
    return viewer.isEmpty() ? QString() : m_texts->viewerWantsToWatch(textOf(viewer, "name"));
}

QString StationViewersModel::pairingCodeText() const
{
    const QString code = m_controller ? m_controller->pairingCode() : QString();
    return code.isEmpty() ? QString() : m_texts->pairingCodeLabel(code);
}

QStringList StationViewersModel::notices() const
{
    QStringList lines;
    if (!m_controller)
        return lines;
    const auto line = [](const QString& name, const QString& what) { return name + QStringLiteral(": ") + what; };
    // Failed checks come before unverified viewers. The two lists are not merged, so a viewer
    // found in both gets two lines.
    for (const QVariant& viewer : m_controller->identityFailedViewers())
        lines.append(line(textOf(viewer.toMap(), "name"), m_texts->identityCheckFailed()));
    // The viewer maps carry the verification as text, so the enum value is turned into its name
    // once for the comparison in the loop.
    const QString notVerified = name(pairing::PairVerification::notVerified);
    for (const QVariant& viewer : m_controller->connectedViewers()) {
        const QVariantMap map = viewer.toMap();
        if (textOf(map, "verification") == notVerified)
            lines.append(line(textOf(map, "name"), m_texts->notVerified()));
    }
    return lines;
}

QVariantList StationViewersModel::remembered() const
{
    QVariantList rows;
    if (!m_controller)
        return rows;
    const pairing::RememberedViewersModel* model = m_controller->rememberedViewersModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        using Role = pairing::RememberedViewersModel::Role;
        rows.append(QVariantMap{
            {QStringLiteral("pairId"), model->data(index, Role::pairIdRole)},
            {QStringLiteral("name"), model->data(index, Role::nameRole)},
            {QStringLiteral("lastSeenText"), lastSeenText(model->data(index, Role::lastSeenRole).toDateTime())}});
    }
    return rows;
}

bool StationViewersModel::allowAnyViewerWithPin() const
{
    return m_controller && m_controller->allowAnyViewerWithPin();
}

void StationViewersModel::setAllowAnyViewerWithPin(bool open)
{
    // Writing the value already held is dropped here, so a switch that echoes its state back does
    // not reach the controller's setter.
    if (m_controller && open != m_controller->allowAnyViewerWithPin())
        m_controller->setAllowAnyViewerWithPin(open);
}

QString StationViewersModel::lastSeenText(const QDateTime& when) const
{
    // The locale is that of the texts, not the system default, so date and sentence agree.
    // toLocalTime() moves the time to the device's zone: 08:41 UTC is shown as 9:41 at UTC+1.
    const QLocale locale(m_texts->localeName());
    return m_texts->lastSeenLabel(locale.toString(when.toLocalTime(), QLocale::ShortFormat));
}

void StationViewersModel::allow()
{
    // A non-empty id also proves that m_controller is set, since asked() gives an empty map
    // without one.
    if (const QString id = askedId(); !id.isEmpty())
        m_controller->allowViewer(id);
}

void StationViewersModel::deny()
{
    // The id is read at the moment of the call, not kept from when the question was drawn.
    if (const QString id = askedId(); !id.isEmpty())
        m_controller->denyViewer(id);
}

void StationViewersModel::remove(const QString& pairId)
{
    // Goes by the pairId handed out in remembered(), whereas allow() and deny() use the waiting
    // viewer's peer id.
    if (m_controller)
        m_controller->forgetViewer(pairId);
}

} // namespace nidora
