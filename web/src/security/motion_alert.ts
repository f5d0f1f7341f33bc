import { categoryLog, errorText } from "../log";

const log = categoryLog("nidora.push");

// The relay's "motion_alert" for a station's room, as the app's push service reports it. True
// once the relay took it, and for a refusal (final); false for an answer that never came.
export async function reportMotionAlert(
  endpoint: string, reason: string, pin: string, label: string | undefined,
  fetchImpl: typeof fetch = (input, init) => fetch(input, init), limitMs = 25_000,
): Promise<boolean> {
  const key = pin.trim();
  if (key.length !== 6) return true;
  const body: Record<string, unknown> = { action: "motion_alert", roomId: key, reason };
  if (label) body.label = label;
  try {
    const response = await fetchImpl(endpoint, {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify(body),
      cache: "no-store",
      signal: AbortSignal.timeout(limitMs),
    });
    if (response.ok) return true;
    log(`motion_alert HTTP ${response.status}: ${await response.text()}`);
    return response.status >= 400 && response.status < 500;
  } catch (error) {
    log(`motion_alert failed: ${errorText(error)}`);
    return false;
  }
}
