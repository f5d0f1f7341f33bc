/*
 * Turns the verification and admission states into fixed texts and reads an admission answer back
 * from its text.
 */
#include "services/pairing/pair_verification.h"

namespace nidora::pairing {

namespace {
// Listed in the order of the enumerators, so a new state needs its name at the same place here.
constexpr std::array<std::string_view, 5> kVerificationNames{"none", "pending", "verified", "notVerified", "failed"};
constexpr std::array<std::string_view, 4> kAnswerNames{"none", "asking", "denied", "expired"};
} // namespace

QString name(PairVerification verification)
{
    return nameIn(kVerificationNames, verification);
}

QString name(AdmissionAnswer answer)
{
    return nameIn(kAnswerNames, answer);
}

std::optional<AdmissionAnswer> admissionAnswerFromName(const QString& text)
{
    return exactNameIn<AdmissionAnswer>(kAnswerNames, text);
}

} // namespace nidora::pairing
