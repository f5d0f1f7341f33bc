import { themeValues } from "../shared";

// "#AARRGGBB" as the library writes colours, to CSS.
export function cssColor(argb: string): string {
  const hex = argb.replace("#", "");
  if (hex.length !== 8) return argb;
  const alpha = parseInt(hex.slice(0, 2), 16) / 255;
  return `rgba(${parseInt(hex.slice(2, 4), 16)}, ${parseInt(hex.slice(4, 6), 16)}, ${parseInt(hex.slice(6, 8), 16)}, ${alpha.toFixed(3)})`;
}

// The library's palette and shapes as CSS custom properties (set through the CSSOM, which the
// page's content security policy allows).
export function applyTheme(root: HTMLElement): void {
  for (const [name, value] of Object.entries(themeValues)) {
    const property = `--${name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;
    if (typeof value === "number") root.style.setProperty(property, `${value}px`);
    else if (value.startsWith("#")) root.style.setProperty(property, cssColor(value));
    else root.style.setProperty(property, value);
  }
}
