import { rules } from "../shared";
import { categoryLog, errorText, type Log } from "../log";
import { fromJson, isPlainObject, toJson, type Role, type SignalingMessage } from "./message";

export class SignalingError extends Error {}

export type Sleep = (ms: number) => Promise<void>;
export type Listener = (message: SignalingMessage) => void;
export type Timings = typeof rules.signaling;

export interface RelayClientOptions {
  endpoint: () => string;
  fetch?: typeof fetch;
  sleep?: Sleep;
  timings?: Partial<Timings>;
  log?: Log;
  randomBytes?: (count: number) => Uint8Array;
}

const peerIdLength = 10;
const commonHeaders = { Accept: "application/json", "Cache-Control": "no-cache" };

export const realSleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function secureRandomBytes(count: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(count));
}

// Ten base-36 digits, each uniform: bytes of 252 and above are drawn again so no digit is favoured.
export function newPeerId(randomBytes: (count: number) => Uint8Array = secureRandomBytes): string {
  const digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  let id = "";
  while (id.length < peerIdLength) {
    for (const byte of randomBytes(peerIdLength)) {
      if (byte < 252 && id.length < peerIdLength) id += digits[byte % 36];
    }
  }
  return id;
}

// The relay client: reachability check, join, send, hang-up and the long-poll loop, with the
// same request bodies, key order, pauses and failure texts as the library's client.
export class RelayClient {
  readonly peerId: string;
  private readonly options: RelayClientOptions;
  private readonly timings: Timings;
  private readonly fetchImpl: typeof fetch;
  private readonly sleep: Sleep;
  private readonly log: Log;
  private listeners: Listener[] = [];
  private connected = false;
  private polling = false;
  private since = 0;
  private roomId: string | undefined;
  private role: Role | undefined;

  constructor(options: RelayClientOptions) {
    this.options = options;
    this.timings = { ...rules.signaling, ...options.timings };
    this.fetchImpl = options.fetch ?? ((input, init) => fetch(input, init));
    this.sleep = options.sleep ?? realSleep;
    this.log = options.log ?? categoryLog("nidora.signaling");
    this.peerId = newPeerId(options.randomBytes);
  }

  get isConnected(): boolean { return this.connected; }
  get isPolling(): boolean { return this.polling; }
  get cursor(): number { return this.since; }
  get joinedRoom(): string | undefined { return this.roomId; }

  addListener(listener: Listener): void { this.listeners.push(listener); }

  removeListener(listener: Listener): void {
    const index = this.listeners.indexOf(listener);
    if (index >= 0) this.listeners.splice(index, 1);
  }

  async connect(): Promise<void> {
    await this.disconnect();
    let lastError = "";
    for (let attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) await this.sleep(this.timings.reconnectPauseStepMs * attempt);
      const limit = this.timings.attemptLimitBaseMs + this.timings.attemptLimitStepMs * attempt;
      const failure = await this.checkReachable(limit);
      if (failure === undefined) {
        this.connected = true;
        this.since = 0;
        return;
      }
      lastError = failure;
      this.log(`Signaling connect attempt ${attempt + 1} failed: ${lastError}`);
    }
    throw new SignalingError(lastError);
  }

  async joinRoom(role: Role, roomId: string): Promise<void> {
    this.roomId = roomId;
    this.role = role;
    await this.post(this.requestBody("join"));
    this.startPolling();
  }

  async send(message: SignalingMessage): Promise<void> {
    if (!this.connected || this.roomId === undefined || this.role === undefined) {
      throw new SignalingError("Signaling not connected");
    }
    const completed: SignalingMessage = {
      ...message,
      roomId: message.roomId === "" ? this.roomId : message.roomId,
      fromRole: message.fromRole ?? this.role,
      fromPeerId: message.fromPeerId ?? this.peerId,
    };
    if (completed.type === "join") {
      const role: Role = completed.fromRole === "baby" || completed.fromRole === "parent" ? completed.fromRole : this.role;
      await this.joinRoom(role, completed.roomId);
      return;
    }
    // Leaving the room is a hangup for everyone; one addressed to a single peer ends only the
    // link with it, so it travels as a signal.
    const hangup = completed.type === "hangup" && completed.toPeerId === undefined;
    const body: Record<string, unknown> = {
      action: hangup ? "hangup" : "send",
      roomId: completed.roomId,
      fromRole: completed.fromRole,
      fromPeerId: this.peerId,
    };
    if (completed.toPeerId !== undefined) body.toPeerId = completed.toPeerId;
    if (!hangup) body.message = toJson(completed);
    await this.post(body);
  }

  async disconnect(): Promise<void> {
    this.polling = false;
    if (this.connected && this.roomId !== undefined && this.role !== undefined) {
      try {
        await this.post(this.requestBody("hangup"));
      } catch (error) {
        // Leaving is best effort: the relay forgets a silent peer by itself.
        this.log(`Hangup failed: ${errorText(error)}`);
      }
    }
    this.connected = false;
    this.roomId = undefined;
    this.role = undefined;
  }

  private requestBody(action: string): Record<string, unknown> {
    return { action, roomId: this.roomId ?? "", fromRole: this.role ?? "", fromPeerId: this.peerId };
  }

  private async request(init: RequestInit, limitMs: number): Promise<{ status: number; body: string }> {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(new SignalingError(`Signaling request timed out after ${limitMs} ms`)), limitMs);
    try {
      const response = await this.fetchImpl(this.options.endpoint(), { ...init, cache: "no-store", signal: abort.signal });
      return { status: response.status, body: await response.text() };
    } catch (error) {
      if (abort.signal.aborted && abort.signal.reason instanceof Error) throw abort.signal.reason;
      throw error;
    } finally {
      clearTimeout(timer);
    }
  }

  private async checkReachable(limitMs: number): Promise<string | undefined> {
    try {
      const { status, body } = await this.request({ method: "GET", headers: commonHeaders }, limitMs);
      if (status !== 200) throw new SignalingError(`Signaling HTTP ${status}`);
      const answer: unknown = JSON.parse(body);
      if (isPlainObject(answer) && answer.ok === true) return undefined;
      throw new SignalingError(`Signaling not OK: ${body}`);
    } catch (error) {
      return errorText(error);
    }
  }

  private async post(body: Record<string, unknown>): Promise<Record<string, unknown>> {
    const headers = { ...commonHeaders, "Content-Type": "application/json" };
    const { status, body: text } = await this.request(
      { method: "POST", headers, body: JSON.stringify(body) }, this.timings.requestLimitMs);
    if (status >= 400) throw new SignalingError(`Signaling ${status}: ${text}`);
    let answer: unknown;
    try {
      answer = JSON.parse(text);
    } catch {
      throw new SignalingError("Invalid signaling response");
    }
    if (!isPlainObject(answer)) throw new SignalingError("Invalid signaling response");
    return answer;
  }

  private startPolling(): void {
    if (this.polling) return;
    this.polling = true;
    void this.pollForever();
  }

  // Never rejects: every failure is one line and a pause, for as long as polling is wanted.
  private async pollForever(): Promise<void> {
    while (this.polling && this.connected && this.roomId !== undefined) {
      try {
        const answer = await this.post({ ...this.requestBody("poll"), since: this.since, wait: 1 });
        const { messages, since } = answer;
        if (messages !== undefined && messages !== null && !Array.isArray(messages)) {
          throw new SignalingError('Invalid poll answer: "messages" is not a list');
        }
        if (since !== undefined && since !== null && typeof since !== "number") {
          throw new SignalingError('Invalid poll answer: "since" is not a number');
        }
        if (typeof since === "number") this.since = Math.trunc(since);
        if (Array.isArray(messages)) this.deliver(messages);
      } catch (error) {
        this.log(`Poll error: ${errorText(error)}`);
        await this.sleep(this.timings.pollErrorPauseMs);
      }
    }
  }

  private deliver(messages: unknown[]): void {
    for (const element of messages) {
      if (!isPlainObject(element)) continue;
      try {
        const message = fromJson(element);
        for (const listener of [...this.listeners]) listener(message);
      } catch (error) {
        this.log(`Bad signal msg: ${errorText(error)}`);
      }
    }
  }
}
