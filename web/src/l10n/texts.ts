import { catalogues } from "../shared";

export type Language = "en" | "sk";
export const supportedLanguages = Object.keys(catalogues) as Language[];

// The first of the browser's languages that the app speaks; English otherwise.
export function pickLanguage(preferred: readonly string[]): Language {
  for (const tag of preferred) {
    const code = tag.toLowerCase().split(/[-_]/)[0] ?? "";
    if ((supportedLanguages as string[]).includes(code)) return code as Language;
  }
  return "en";
}

// Fills "{name}" placeholders; a placeholder without a value stays visible rather than vanishing.
export function fill(template: string, args: Record<string, string | number> = {}): string {
  return template.replace(/\{(\w+)\}/g, (whole, key: string) => (key in args ? String(args[key]) : whole));
}

export class MissingTextError extends Error {}

export function text(language: Language, key: string, args?: Record<string, string | number>): string {
  const template = catalogues[language]?.[key];
  if (template === undefined) throw new MissingTextError(`No text "${key}" in ${language}`);
  return fill(template, args);
}

// The short local time the rejoin line shows: month, day, 24-hour time.
export function shortDateTime(language: Language, at: Date): string {
  if (language === "sk") {
    const two = (n: number) => String(n).padStart(2, "0");
    return `${at.getDate()}. ${at.getMonth() + 1}. ${two(at.getHours())}:${two(at.getMinutes())}`;
  }
  const month = at.toLocaleString("en-US", { month: "short" });
  const two = (n: number) => String(n).padStart(2, "0");
  return `${month} ${at.getDate()} ${two(at.getHours())}:${two(at.getMinutes())}`;
}
