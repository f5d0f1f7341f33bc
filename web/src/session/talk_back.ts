import { errorText, type Log } from "../log";
import { talkBackMid } from "./sdp";

export interface Microphone {
  // Whether the browser would hand out the microphone without asking.
  granted(): Promise<boolean>;
  capture(): Promise<MediaStream>;
}

export class MicrophoneRefused extends Error {}

// The viewer's microphone toward its station. The station offers a receive-only audio line for
// it; the answer takes that line as the viewer's sending line at once, so pushing to talk later
// only puts in or unmutes the track: no new offer, and the microphone is asked for at the first
// press rather than on connecting (unless the browser already allows it).
export class TalkBack {
  private stream: MediaStream | undefined;
  private sender: RTCRtpSender | undefined;

  constructor(private readonly microphone: Microphone, private readonly log: Log) {}

  async attach(pc: RTCPeerConnection, offerSdp: string): Promise<void> {
    const mid = talkBackMid(offerSdp);
    const transceiver = mid === undefined ? undefined : pc.getTransceivers().find((t) => t.mid === mid);
    if (!transceiver) {
      this.log("Parent mic attach failed: the offer has no talk-back line");
      return;
    }
    transceiver.direction = "sendonly";
    this.sender = transceiver.sender;
    try {
      if (this.stream || (await this.microphone.granted())) {
        const track = await this.track();
        track.enabled = false;
        await transceiver.sender.replaceTrack(track);
      }
      this.log("Parent mic attached for PTT (in answer)");
    } catch (error) {
      this.log(`Parent mic attach failed: ${errorText(error)}`);
    }
  }

  get attached(): boolean { return this.sender !== undefined; }

  async press(): Promise<void> {
    const track = await this.track();
    if (!this.sender) throw new Error("no talk-back line in this session");
    if (this.sender.track !== track) await this.sender.replaceTrack(track);
    track.enabled = true;
  }

  release(): void {
    for (const track of this.stream?.getAudioTracks() ?? []) track.enabled = false;
  }

  // The connection went away; the microphone stays for the next one.
  detach(): void { this.sender = undefined; }

  close(): void {
    this.detach();
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    this.stream = undefined;
  }

  private async track(): Promise<MediaStreamTrack> {
    if (!this.stream) {
      try {
        this.stream = await this.microphone.capture();
      } catch (error) {
        throw new MicrophoneRefused(errorText(error));
      }
    }
    const track = this.stream.getAudioTracks()[0];
    if (!track) throw new MicrophoneRefused("no audio track");
    return track;
  }
}
