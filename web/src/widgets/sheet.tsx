import type { ComponentChildren } from "preact";
import { useEffect } from "preact/hooks";

// A sheet from the bottom; a tap beside it or Esc closes it.
export function Sheet({ title, onClose, children }: { title: string; onClose: () => void; children: ComponentChildren }) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => { if (event.key === "Escape") onClose(); };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div class="scrim" onClick={onClose}>
      <div class="sheet" role="dialog" aria-label={title} onClick={(e) => e.stopPropagation()}>
        <h3>{title}</h3>
        {children}
      </div>
    </div>
  );
}

export function Option({ label, selected, onPick }: { label: string; selected: boolean; onPick: () => void }) {
  return (
    <button class={`option${selected ? " selected" : ""}`} aria-checked={selected} role="menuitemradio" onClick={onPick}>
      <span class="grow">{label}</span>{selected ? "✓" : ""}
    </button>
  );
}

export function Switch({ on, label, onToggle }: { on: boolean; label: string; onToggle: (on: boolean) => void }) {
  return <button class={`switch${on ? " on" : ""}`} role="switch" aria-checked={on} aria-label={label} onClick={() => onToggle(!on)} />;
}
