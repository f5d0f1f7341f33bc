import type { Language } from "./texts";
import { text } from "./texts";

// A failure as the catalogue words it: the relay client's and the browser's error texts are
// English and technical, so a screen shows the catalogue's sentence for their kind (the same
// rules as the library's, held to its renderings by a test).
const rules: [RegExp, string][] = [
  [/^Signaling (HTTP )?403/i, "relayRefusedAccess"],
  [/^Signaling (HTTP )?429/i, "relayTooManyAttempts"],
  [/TLS|SSL|certificate|handshake/i, "relaySecureConnectionFailed"],
  [/timed out|no answer came|not answer/i, "relayNoAnswer"],
  [/refused|host.*not found|unreachable|closed|network|resolve|No route|failed to fetch|load failed/i, "relayUnreachable"],
];

export function failureWords(language: Language, failure: string): string {
  const key = rules.find(([pattern]) => pattern.test(failure))?.[1] ?? "relayOtherError";
  return text(language, key);
}
