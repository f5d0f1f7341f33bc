import { t } from "../l10n";
import { Icon } from "./icon";

// Hold to talk: pressing starts, lifting or a cancelled press (wherever the finger went) ends.
export function PttButton({ talking, onChanged }: { talking: boolean; onChanged: (push: boolean) => void }) {
  const end = () => onChanged(false);
  return (
    <button
      class={`ptt${talking ? " talking" : ""}`}
      title={t("holdToTalk")}
      aria-label={t("holdToTalk")}
      aria-pressed={talking}
      onPointerDown={(e) => { (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId); onChanged(true); }}
      onPointerUp={end}
      onPointerCancel={end}
      onContextMenu={(e) => e.preventDefault()}
    >
      <Icon name={talking ? "micFilled" : "mic"} />
    </button>
  );
}
