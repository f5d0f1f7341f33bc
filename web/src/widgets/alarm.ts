import { effect } from "@preact/signals";
import type { SessionProvider } from "../session/session_provider";

// The connection-lost alarm's sound: a loud two-tone beep at every ring, and a vibration where
// the device has one.
export class AlarmTone {
  private context: AudioContext | undefined;

  ring(): void {
    navigator.vibrate?.([400, 200, 400]);
    try {
      this.context ??= new AudioContext();
      const ctx = this.context;
      void ctx.resume();
      const gain = ctx.createGain();
      gain.gain.value = 0.9;
      gain.connect(ctx.destination);
      [880, 660, 880, 660].forEach((frequency, i) => {
        const osc = ctx.createOscillator();
        osc.type = "square";
        osc.frequency.value = frequency;
        osc.connect(gain);
        osc.start(ctx.currentTime + i * 0.35);
        osc.stop(ctx.currentTime + i * 0.35 + 0.3);
      });
    } catch {
      // No sound output: the banner and the vibration still tell.
    }
  }
}

export function watchAlarms(provider: SessionProvider, tone = new AlarmTone()): () => void {
  const heard = new WeakMap<object, number>();
  return effect(() => {
    for (const camera of provider.cameras.value) {
      const rings = camera.alarmRings.value;
      if ((heard.get(camera) ?? 0) < rings) {
        heard.set(camera, rings);
        tone.ring();
      }
    }
  });
}
