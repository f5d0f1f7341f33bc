// One debug line per event, like the library's logging categories. Lines never carry the relay
// endpoint (its query holds the access token) or any credential.
export type Log = (line: string) => void;

export function categoryLog(category: string): Log {
  return (line) => console.debug(`${category}: ${line}`);
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
