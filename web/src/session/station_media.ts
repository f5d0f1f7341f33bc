import { rules } from "../shared";
import { videoQualities as qualities, type VideoQuality as Quality } from "../settings/settings";

export function preset(quality: Quality) {
  return rules.qualityPresets[quality];
}

// The camera and microphone as the app's station asks for them: the preset's size as ideal, its
// frame rate as the ceiling, the voice processing of the app's microphone.
export function captureConstraints(quality: Quality, front: boolean): MediaStreamConstraints {
  const p = preset(quality);
  return {
    audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    video: {
      facingMode: front ? "user" : "environment",
      width: { ideal: p.width },
      height: { ideal: p.height },
      frameRate: { ideal: p.frameRate, max: p.frameRate },
    },
  };
}

// The lower of what a viewer asked for and the station's own setting.
export function effectiveQuality(requested: Quality | undefined, setting: Quality): Quality {
  if (requested === undefined) return setting;
  return qualities.indexOf(requested) < qualities.indexOf(setting) ? requested : setting;
}

// One viewer's encoding for its quality, relative to the capture at the station's setting.
export function encodingFor(quality: Quality, setting: Quality): { maxBitrate: number; maxFramerate: number; scaleResolutionDownBy: number } {
  const wanted = preset(quality);
  return {
    maxBitrate: wanted.maxBitrate,
    maxFramerate: wanted.frameRate,
    scaleResolutionDownBy: Math.max(1, preset(setting).width / wanted.width),
  };
}

export async function applyEncoding(sender: RTCRtpSender, encoding: ReturnType<typeof encodingFor>): Promise<void> {
  const parameters = sender.getParameters();
  if (parameters.encodings.length === 0) parameters.encodings = [{ active: true }];
  for (const e of parameters.encodings) Object.assign(e, encoding);
  await sender.setParameters(parameters);
}

interface TorchCapabilities extends MediaTrackCapabilities { torch?: boolean }

// The torch through the camera track where the browser offers it; false where it does not or
// refuses, so the viewers hear the truth.
export async function setTrackTorch(track: MediaStreamTrack | undefined, on: boolean): Promise<boolean> {
  if (!track || typeof track.getCapabilities !== "function") return false;
  const capabilities = track.getCapabilities() as TorchCapabilities;
  if (capabilities.torch !== true) return false;
  try {
    await track.applyConstraints({ advanced: [{ torch: on } as MediaTrackConstraintSet] });
    return on;
  } catch {
    return false;
  }
}

export function trackHasTorch(track: MediaStreamTrack | undefined): boolean {
  return !!track && typeof track.getCapabilities === "function" && (track.getCapabilities() as TorchCapabilities).torch === true;
}
