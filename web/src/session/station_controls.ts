import { isPlainObject, type Payload } from "../signaling/message";

// The controls a station has, as it tells its viewers in every offer: "controls": {"torch",
// "recording"}. A station that says nothing, a key left out or not a bool: it has the control.
export interface StationControls { torch: boolean; recording: boolean }

export function stationControlsFrom(payload: Payload | undefined): StationControls {
  const controls = payload?.controls;
  if (!isPlainObject(controls)) return { torch: true, recording: true };
  const flag = (key: string) => controls[key] !== false;
  return { torch: flag("torch"), recording: flag("recording") };
}
