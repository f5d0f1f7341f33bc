// The label of the network path ICE chose, from the connection's statistics.

export type StatsReport = { id: string; type: string } & Record<string, unknown>;

export function friendlyIceType(type: string): string {
  switch (type) {
    case "relay": return "relay";
    case "host": return "LAN";
    case "srflx":
    case "prflx": return "P2P";
    default: return type;
  }
}

function textOf(value: unknown): string | undefined {
  return value === undefined || value === null ? undefined : String(value);
}

function candidateType(report: StatsReport): string | undefined {
  return textOf(report.candidateType ?? report.candidate_type);
}

// The label for these reports, or `current` when they name no usable path.
export function pathLabel(reports: StatsReport[], current: string): string {
  let localId: string | undefined;
  let remoteId: string | undefined;
  // A browser names its chosen pair on the transport; that wins over the pairs' own flags.
  const selectedId = reports.find((r) => r.type === "transport" && r.selectedCandidatePairId)?.selectedCandidatePairId;
  for (const report of reports) {
    if (report.type !== "candidate-pair") continue;
    const counts = selectedId !== undefined
      ? report.id === selectedId
      : report.selected === true || report.nominated === true || report.state === "succeeded";
    if (!counts) continue;
    localId = textOf(report.localCandidateId);
    remoteId = textOf(report.remoteCandidateId);
  }
  let local: string | undefined;
  let remote: string | undefined;
  for (const report of reports) {
    if (report.type === "local-candidate" && (localId === undefined || report.id === localId)) local = candidateType(report) ?? local;
    if (report.type === "remote-candidate" && (remoteId === undefined || report.id === remoteId)) remote = candidateType(report) ?? remote;
  }
  if (local === undefined && remote === undefined) {
    local = reports.map((r) => (r.type === "local-candidate" ? candidateType(r) : undefined)).find((t) => t);
    remote = reports.map((r) => (r.type === "remote-candidate" ? candidateType(r) : undefined)).find((t) => t);
  }
  if (local === "relay" || remote === "relay") return "relay";
  if (local === undefined && remote === undefined) return current;
  const parts: string[] = [];
  for (const type of [local, remote]) {
    if (!type) continue;
    const label = friendlyIceType(type);
    if (label && label !== "-" && !parts.includes(label)) parts.push(label);
  }
  const label = parts.join("\u2192").trim();
  return label === "" || label === "-" || label === "\u2192" ? current : label;
}
