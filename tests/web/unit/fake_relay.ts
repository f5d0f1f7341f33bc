// A scripted relay behind a fake fetch: every request is recorded, answers come from a handler.
export interface Recorded { method: string; headers: Record<string, string>; body: Record<string, unknown> | undefined }
export type Answer = { status: number; body: string } | Promise<{ status: number; body: string }>;

export class FakeRelay {
  readonly requests: Recorded[] = [];
  readonly sleeps: number[] = [];
  // Parked polls: answered by deliver().
  private parked: ((answer: { status: number; body: string }) => void)[] = [];
  handler: (request: Recorded) => Answer = (request) => this.defaultAnswer(request);

  readonly fetch = async (_url: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const body = typeof init?.body === "string" ? (JSON.parse(init.body) as Record<string, unknown>) : undefined;
    const request = { method: init?.method ?? "GET", headers: { ...(init?.headers as Record<string, string>) }, body };
    this.requests.push(request);
    const answer = await this.handler(request);
    return new Response(answer.body, { status: answer.status, headers: { "Content-Type": "application/json" } });
  };

  readonly sleep = async (ms: number): Promise<void> => {
    this.sleeps.push(ms);
  };

  posts(action: string): Record<string, unknown>[] {
    return this.requests.filter((r) => r.body?.action === action).map((r) => r.body!);
  }

  // Answers the oldest parked poll with these messages and cursor.
  deliver(messages: unknown[], since?: number): void {
    const next = this.parked.shift();
    if (!next) throw new Error("no poll is waiting");
    next({ status: 200, body: JSON.stringify(since === undefined ? { messages } : { messages, since }) });
  }

  get waitingPolls(): number { return this.parked.length; }

  private defaultAnswer(request: Recorded): Answer {
    if (request.method === "GET") return { status: 200, body: '{"ok":true}' };
    if (request.body?.action === "poll") return new Promise((resolve) => this.parked.push(resolve));
    return { status: 200, body: '{"ok":true}' };
  }
}

export async function until(condition: () => boolean, what = "condition"): Promise<void> {
  for (let i = 0; i < 500; ++i) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  throw new Error(`timed out waiting for ${what}`);
}
