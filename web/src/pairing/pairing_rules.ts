// How long each side waits in the pairing exchange.
export const pairingTimings = {
  // A viewer says hello right after it sees the station's ready: within one poll, normally.
  helloWaitMs: 3_000,
  // A person on the station answers "wants to watch" within this, or the viewer hears it expired.
  admissionAnswerMs: 60_000,
  // The peer's proof (or a new pair) after the later of ICE connecting and the channel opening.
  proofWaitMs: 10_000,
};
export type PairingTimings = typeof pairingTimings;

// What this browser calls itself to a station deciding whether to let it in.
export function browserDeviceName(userAgent: string): string {
  const os = /Android/.test(userAgent) ? "Android" : /iPhone/.test(userAgent) ? "iPhone" : /iPad/.test(userAgent) ? "iPad"
    : /CrOS/.test(userAgent) ? "Chromebook" : /Mac OS X/.test(userAgent) ? "Mac" : /Windows/.test(userAgent) ? "Windows"
      : /Linux/.test(userAgent) ? "Linux" : undefined;
  const browser = /Edg\//.test(userAgent) ? "Edge" : /Firefox\//.test(userAgent) ? "Firefox"
    : /Chrom(e|ium)\//.test(userAgent) ? "Chrome" : /Safari\//.test(userAgent) ? "Safari" : "Browser";
  return os ? `${browser} · ${os}` : browser;
}
