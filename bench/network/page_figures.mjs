// Runs in a page (handed to page.evaluate): over the next `windowSeconds`, the gaps between
// presented frames (window.frameTimes, filled by requestVideoFrameCallback) and the counters of
// window.receiver's received video.
export async function stallFigures(windowSeconds) {
  const w = window;
  const statsOf = async () => {
    for (const r of (await w.receiver.getStats()).values())
      if (r.type === "inbound-rtp" && r.kind === "video") return r;
    return {};
  };
  const before = await statsOf();
  w.frameTimes = [];
  await new Promise((resolve) => setTimeout(resolve, windowSeconds * 1000));
  const times = w.frameTimes.slice();
  const after = await statsOf();
  let stalls = 0, stalled = 0, longest = 0;
  for (let i = 1; i < times.length; ++i) {
    const gap = times[i] - times[i - 1];
    longest = Math.max(longest, gap);
    if (gap > 200) { ++stalls; stalled += gap; }
  }
  return {
    stalls_over_200ms: stalls,
    stall_s: Math.round(stalled) / 1000,
    longest_gap_ms: Math.round(longest),
    fps: times.length / windowSeconds,
    received_kbit: Math.round(((after.bytesReceived ?? 0) - (before.bytesReceived ?? 0)) * 8 / windowSeconds / 1000),
    freezes_reported: (after.freezeCount ?? 0) - (before.freezeCount ?? 0),
    nacks_sent: (after.nackCount ?? 0) - (before.nackCount ?? 0),
    key_frame_requests: (after.pliCount ?? 0) - (before.pliCount ?? 0),
    resolution: `${after.frameWidth}x${after.frameHeight}`,
  };
}
