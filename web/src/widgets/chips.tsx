import { useEffect, useRef } from "preact/hooks";
import { t } from "../l10n";
import type { MonitorStatus } from "../session/viewer_controller";
import type { ArmState } from "../security/security_mode";
import { Icon } from "./icon";

const statusLook: Record<MonitorStatus, { key: string; color: string }> = {
  idle: { key: "statusReady", color: "var(--muted-blue-grey)" },
  waitingPeer: { key: "statusWaitingForViewer", color: "var(--orange)" },
  negotiating: { key: "statusConnecting", color: "var(--ink-blue)" },
  connected: { key: "statusConnected", color: "var(--success-green)" },
  reconnecting: { key: "statusReconnecting", color: "var(--deep-orange)" },
  error: { key: "statusError", color: "var(--alert-red)" },
};

export function statusText(status: MonitorStatus, path: string): string {
  const base = t(statusLook[status].key);
  const trimmed = path.trim();
  return status === "connected" && trimmed !== "" && trimmed !== "-" ? `${base} · ${trimmed}` : base;
}

// The chip's colours come from the status; they are set through the CSSOM (no inline styles).
function useTint(color: string, onDark: boolean) {
  const ref = useRef<HTMLElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.color = color;
    el.style.borderColor = `color-mix(in srgb, ${color} 45%, transparent)`;
    el.style.background = onDark ? "rgba(255,255,255,0.92)" : `color-mix(in srgb, ${color} 12%, transparent)`;
  }, [color, onDark]);
  return ref;
}

export function StatusChip({ status, path, onDark = true }: { status: MonitorStatus; path: string; onDark?: boolean }) {
  const ref = useTint(statusLook[status].color, onDark);
  return <span ref={ref} class="chip" data-status={status}>{statusText(status, path)}</span>;
}

const armedLook: Record<ArmState, { key: string; color: string; icon: string; tip: string }> = {
  disarmed: { key: "armedChipDisarmed", color: "var(--muted-blue-grey)", icon: "shield", tip: "armTooltip" },
  arming: { key: "armedChipArming", color: "var(--orange)", icon: "timer", tip: "disarmTooltip" },
  armed: { key: "armedChipArmed", color: "var(--alert-red)", icon: "shieldFilled", tip: "disarmTooltip" },
};

export function ArmedChip({ state, onTap }: { state: ArmState; onTap: () => void }) {
  const look = armedLook[state];
  const ref = useTint(look.color, true);
  return (
    <button ref={ref as never} class="chip armed-chip" data-state={state} title={t(look.tip)} onClick={onTap}>
      <Icon name={look.icon} />{t(look.key)}
    </button>
  );
}
