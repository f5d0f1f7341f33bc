#pragma once

#include "models/enum_names.h"

namespace nidora::pairing {

// How far the other side of a connection is proved. pending: it must prove a remembered pair and
// has not yet; verified: it proved it, or a new pair was just made with it; notVerified: it speaks
// the plain protocol; failed: its proof was wrong or missing.
enum class PairVerification { none, pending, verified, notVerified, failed };

// What a viewer's camera station said of letting it in.
enum class AdmissionAnswer { none, asking, denied, expired };

QString name(PairVerification verification);
QString name(AdmissionAnswer answer);
std::optional<AdmissionAnswer> admissionAnswerFromName(const QString& text);

} // namespace nidora::pairing
