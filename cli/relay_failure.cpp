/*
 * Turns the relay client's error text into a status and a detail, and those into a sentence for
 * the user. fromSignalingError takes the text apart with patterns; describe then picks its wording
 * by status and reads the detail through reasonIn where it may hold the relay's JSON answer.
 * Status 0 stands for no answer, and 200 for an answer that arrived but could not be used.
 */
#include "relay_failure.h"

#include "relay_options.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace nidora::cli {

namespace {

constexpr int answeredButUnusable = 200;
constexpr qsizetype longestDetail = 300;

// The relay's error answers are {"ok":false,"error":code,"message":text}; anything else is shown as is.
QString reasonIn(const QString& body)
{
    // The false argument makes parse return a discarded value instead of throwing; that is not an
    // object, so the body is then shown as plain text.
    const auto json = nlohmann::json::parse(body.toStdString(), nullptr, false);
    if (json.is_object() && json.contains("message") && json["message"].is_string()) {
        const QString message = QString::fromStdString(json["message"].get<std::string>());
        const auto code = json.find("error");
        return code != json.end() && code->is_string() ? QString::fromStdString(code->get<std::string>()) + QStringLiteral(": ") + message
                                                       : message;
    }
    const QString text = body.trimmed();
    return text.size() > longestDetail ? text.left(longestDetail) + QStringLiteral("…") : text;
}

} // namespace

RelayFailure RelayFailure::fromSignalingError(const QString& text)
{
    // The dot has to match line breaks because a body may span several lines. "Signaling 429: slow
    // down" gives status 429 and detail "slow down"; without a body the detail is empty.
    static const QRegularExpression status(QStringLiteral("^Signaling (?:HTTP )?(\\d{3})(?:: (.*))?$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression notOk(QStringLiteral("^Signaling not OK: (.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    if (const auto match = status.match(text); match.hasMatch())
        return RelayFailure{match.captured(1).toInt(), match.captured(2)};
    if (const auto match = notOk.match(text); match.hasMatch())
        return RelayFailure{answeredButUnusable, match.captured(1)};
    if (text == QLatin1String("Invalid signaling response"))
        return RelayFailure{answeredButUnusable, text};
    return RelayFailure{0, text};
}

QString RelayFailure::describe(const QUrl& endpoint) const
{
    const QString relay = QStringLiteral("the relay at ") + shownRelayUrl(endpoint);
    if (status == 0)
        return QStringLiteral("cannot reach ") + relay + QStringLiteral(": ") + detail;
    if (status == 403) {
        return relay + QStringLiteral(" refused the access token (HTTP 403); give the relay's token in "
                                      "NIDORA_RELAY_TOKEN or relay/token in nidora.conf");
    }
    // An empty 404 points to a wrong path; one with a body goes on to the next branch, which shows
    // the reason it carries.
    if (status == 404 && detail.isEmpty())
        return relay + QStringLiteral(" answered HTTP 404: the relay answers at a path ending in /signal.php");
    if (status >= 400) {
        const QString reason = reasonIn(detail);
        return relay + QStringLiteral(" answered HTTP ") + QString::number(status) + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    }
    return relay + QStringLiteral(" gave an answer this client cannot use: ") + reasonIn(detail);
}

} // namespace nidora::cli
