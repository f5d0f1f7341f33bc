import { useEffect, useRef } from "preact/hooks";

// The library's line icons, tinted by the text colour through a CSS mask.
export function Icon({ name, size }: { name: string; size?: number }) {
  const ref = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.setProperty("--icon", `url("/icons/${name}.png")`);
    if (size) {
      el.style.width = `${size}px`;
      el.style.height = `${size}px`;
    }
  }, [name, size]);
  return <span ref={ref} class="icon" aria-hidden="true" />;
}

// Icons that appear all of a sudden (alert and alarm banners, possibly with the network gone):
// fetched at start so they are in the cache when needed.
export function preloadIcons(names: readonly string[] = ["shieldFilled", "linkOff", "speaker", "micFilled", "timer"]): void {
  for (const name of names) new Image().src = `/icons/${name}.png`;
}
