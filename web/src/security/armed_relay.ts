import { categoryLog, errorText } from "../log";
import { isPlainObject } from "../signaling/message";

const log = categoryLog("nidora.push");

function roomKey(pin: string): string | undefined {
  const key = pin.trim();
  return key.length === 6 ? key : undefined;
}

// The relay's per-room armed state ("set_armed" / "get_armed"), as the app's push service asks it.
export class ArmedRelay {
  constructor(
    private readonly endpoint: () => string,
    private readonly fetchImpl: typeof fetch = (input, init) => fetch(input, init),
    private readonly limitMs = 25_000,
  ) {}

  // Whether the relay took it.
  async setRoomArmed(armed: boolean, pin: string): Promise<boolean> {
    const key = roomKey(pin);
    if (key === undefined) return true;
    try {
      const { status, text } = await this.request({ action: "set_armed", roomId: key, armed, platform: "android" });
      if (status < 400) return true;
      log(`Push API set_armed HTTP ${status}: ${text}`);
    } catch (error) {
      log(`Push API set_armed failed: ${errorText(error)}`);
    }
    return false;
  }

  // True only when the relay says so; a room it cannot tell about counts as not armed.
  async fetchRoomArmed(pin: string): Promise<boolean | undefined> {
    const key = roomKey(pin);
    if (key === undefined) return undefined;
    try {
      const { status, text } = await this.request({ action: "get_armed", roomId: key });
      if (status >= 400) {
        log(`get_armed HTTP ${status}: ${text}`);
        return undefined;
      }
      const answer: unknown = JSON.parse(text);
      if (!isPlainObject(answer) || answer.ok !== true) return undefined;
      return answer.armed === true;
    } catch (error) {
      log(`get_armed failed: ${errorText(error)}`);
      return undefined;
    }
  }

  async anyRoomArmed(pins: string[]): Promise<boolean> {
    const keys = [...new Set(pins.map(roomKey).filter((k): k is string => k !== undefined))];
    for (const key of keys) if ((await this.fetchRoomArmed(key)) === true) return true;
    return false;
  }

  private async request(body: Record<string, unknown>): Promise<{ status: number; text: string }> {
    const response = await this.fetchImpl(this.endpoint(), {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify(body),
      cache: "no-store",
      signal: AbortSignal.timeout(this.limitMs),
    });
    return { status: response.status, text: await response.text() };
  }
}
