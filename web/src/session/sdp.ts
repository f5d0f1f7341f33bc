// Reading just enough of a session description to find the station's talk-back line.

export interface MediaSection { kind: string; mid: string | undefined; direction: string }

export function mediaSections(sdp: string): MediaSection[] {
  const sections: MediaSection[] = [];
  let current: MediaSection | undefined;
  for (const line of sdp.split(/\r?\n/)) {
    if (line.startsWith("m=")) {
      current = { kind: line.slice(2).split(" ")[0] ?? "", mid: undefined, direction: "sendrecv" };
      sections.push(current);
    } else if (current) {
      if (line.startsWith("a=mid:")) current.mid = line.slice(6).trim();
      else if (/^a=(sendrecv|sendonly|recvonly|inactive)$/.test(line.trim())) current.direction = line.trim().slice(2);
    }
  }
  return sections;
}

// The audio line on which the station offers to receive only: where the viewer's microphone goes.
export function talkBackMid(offerSdp: string): string | undefined {
  return mediaSections(offerSdp).find((s) => s.kind === "audio" && s.direction === "recvonly")?.mid;
}
