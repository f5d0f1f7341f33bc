// The pair secret's uses: the proof each side gives on every connection, the comparison code
// shown at first pairing, and the wire forms of pair ids and secrets.

export type ProofRole = "station" | "viewer";

// What one connection is: both relay peer ids and both DTLS certificate fingerprints, so a proof
// made for one connection is worth nothing on another.
export interface ConnectionIdentity {
  stationPeerId: string;
  viewerPeerId: string;
  stationFingerprint: string;
  viewerFingerprint: string;
}

const encoder = new TextEncoder();
const pairIdBytes = 16;
export const pairSecretBytes = 32;

export function proofMessage(role: ProofRole, id: ConnectionIdentity): string {
  return ["nidora-pair-proof-v1", role, id.stationPeerId, id.viewerPeerId, id.stationFingerprint, id.viewerFingerprint].join("\n");
}

// The secret as a key the page can sign with but never read back.
export function importPairSecret(secret: Uint8Array): Promise<CryptoKey> {
  if (secret.length !== pairSecretBytes) throw new Error(`pair secret must be ${pairSecretBytes} bytes`);
  return crypto.subtle.importKey("raw", new Uint8Array(secret), { name: "HMAC", hash: "SHA-256" }, false, ["sign", "verify"]);
}

export async function pairProof(key: CryptoKey, role: ProofRole, id: ConnectionIdentity): Promise<string> {
  return hex(new Uint8Array(await crypto.subtle.sign("HMAC", key, encoder.encode(proofMessage(role, id)))));
}

// Checked by the key itself (a comparison that takes the same time whatever the first wrong byte).
export async function proofMatches(key: CryptoKey, role: ProofRole, id: ConnectionIdentity, proof: string): Promise<boolean> {
  if (!/^[0-9a-f]{64}$/.test(proof)) return false;
  const bytes = new Uint8Array(32);
  for (let i = 0; i < 32; ++i) bytes[i] = Number.parseInt(proof.slice(i * 2, i * 2 + 2), 16);
  return crypto.subtle.verify("HMAC", key, bytes, encoder.encode(proofMessage(role, id)));
}

// Six digits both screens show at first pairing: a relay in the middle would make them differ.
export async function pairingCode(stationFingerprint: string, viewerFingerprint: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", encoder.encode(`${stationFingerprint}\n${viewerFingerprint}`)));
  const value = new DataView(digest.buffer).getUint32(0, false) % 1_000_000;
  const digits = String(value).padStart(6, "0");
  return `${digits.slice(0, 3)} ${digits.slice(3)}`;
}

// The SHA-256 certificate fingerprint a description states, as "AB:CD:..." in upper case.
export function sdpFingerprint(sdp: string | undefined): string | undefined {
  const match = /^a=fingerprint:sha-256\s+([0-9A-Fa-f:]+)\s*$/im.exec(sdp ?? "");
  return match?.[1]?.toUpperCase();
}

function hex(bytes: Uint8Array): string {
  return [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
}

export function base64url(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

// Undefined unless the text is canonical unpadded base64url of exactly `length` bytes.
export function fromBase64url(text: string, length: number): Uint8Array | undefined {
  if (text.length !== Math.ceil((length * 4) / 3) || !/^[A-Za-z0-9_-]*$/.test(text)) return undefined;
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return bytes.length === length && base64url(bytes) === text ? bytes : undefined;
}

export type RandomBytes = (count: number) => Uint8Array;
const secureRandom: RandomBytes = (count) => crypto.getRandomValues(new Uint8Array(count));

export function newPairId(random: RandomBytes = secureRandom): string {
  return base64url(random(pairIdBytes));
}

export function newPairSecret(random: RandomBytes = secureRandom): Uint8Array {
  return random(pairSecretBytes);
}

export function isPairId(text: unknown): text is string {
  return typeof text === "string" && fromBase64url(text, pairIdBytes) !== undefined;
}
