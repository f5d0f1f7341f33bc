// The signaling message and its JSON form, key for key as the library writes it.

export const peerSignalTypes = [
  "join", "ready", "offer", "answer", "ice", "cryAlert", "securityArmed", "videoQuality", "torch",
  "displayMode", "switchCamera", "recording", "recordingParentLocal", "hangup", "error", "hello", "admission", "unknown",
] as const;
// Signals only the web app speaks: a native peer reads them as "unknown" and drops them.
export const webSignalTypes = ["stationState"] as const;
export type PeerSignalType = (typeof peerSignalTypes)[number] | (typeof webSignalTypes)[number];

export type Role = "baby" | "parent";
export type Payload = Record<string, unknown>;

export interface SignalingMessage {
  type: PeerSignalType;
  roomId: string;
  fromRole?: string;
  fromPeerId?: string;
  toPeerId?: string;
  payload?: Payload;
  text?: string;
}

export class SignalingMessageError extends Error {}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function signalTypeFromName(name: unknown): PeerSignalType {
  const found = [...peerSignalTypes, ...webSignalTypes].find((type) => type === name);
  return found ?? "unknown";
}

export function toJson(message: SignalingMessage): Record<string, unknown> {
  const out: Record<string, unknown> = { type: message.type, roomId: message.roomId };
  if (message.fromRole !== undefined) out.fromRole = message.fromRole;
  if (message.fromPeerId !== undefined) out.fromPeerId = message.fromPeerId;
  if (message.toPeerId !== undefined) out.toPeerId = message.toPeerId;
  if (message.payload !== undefined) out.payload = message.payload;
  if (message.text !== undefined) out.text = message.text;
  return out;
}

function optionalText(object: Record<string, unknown>, key: string): string | undefined {
  const value = object[key];
  if (value === undefined || value === null) return undefined;
  if (typeof value !== "string") throw new SignalingMessageError(`Invalid signaling message: "${key}" is not a string`);
  return value;
}

export function fromJson(object: unknown): SignalingMessage {
  if (!isPlainObject(object)) throw new SignalingMessageError("Invalid signaling message: not a JSON object");
  const message: SignalingMessage = {
    type: typeof object.type === "string" ? signalTypeFromName(object.type) : "unknown",
    roomId: optionalText(object, "roomId") ?? "",
  };
  const fromRole = optionalText(object, "fromRole");
  const fromPeerId = optionalText(object, "fromPeerId");
  const toPeerId = optionalText(object, "toPeerId");
  if (fromRole !== undefined) message.fromRole = fromRole;
  if (fromPeerId !== undefined) message.fromPeerId = fromPeerId;
  if (toPeerId !== undefined) message.toPeerId = toPeerId;
  if (isPlainObject(object.payload)) message.payload = { ...object.payload };
  const text = optionalText(object, "text");
  if (text !== undefined) message.text = text;
  return message;
}

// Lenient payload readers: peers send booleans and integers in several forms.
export function payloadBool(value: unknown): boolean {
  if (value === true || value === 1) return true;
  if (typeof value === "string") {
    const v = value.trim().toLowerCase();
    return v === "true" || v === "1";
  }
  return false;
}

export function payloadInt(value: unknown): number | undefined {
  if (typeof value === "number" && Number.isFinite(value)) return Math.trunc(value);
  if (typeof value === "string" && /^\s*[-+]?\d+\s*$/.test(value)) return Number.parseInt(value.trim(), 10);
  return undefined;
}
