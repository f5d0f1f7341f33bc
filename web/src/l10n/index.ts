import { signal } from "@preact/signals";
import { pickLanguage, text, type Language } from "./texts";

export const language = signal<Language>(
  pickLanguage(typeof navigator === "undefined" ? [] : navigator.languages ?? [navigator.language]),
);

// The text in the screen's language at the moment of the call.
export function t(key: string, args?: Record<string, string | number>): string {
  return text(language.value, key, args);
}

export { fill, pickLanguage, shortDateTime, text, type Language } from "./texts";
