import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import shared from "@shared";
import { failureWords } from "../../../web/src/l10n/failure_words";
import { fill, MissingTextError, pickLanguage, shortDateTime, text } from "../../../web/src/l10n/texts";

const sourceRoot = path.resolve(__dirname, "../../../web/src");

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const file = path.join(dir, name);
    return statSync(file).isDirectory() ? sources(file) : /\.tsx?$/.test(name) ? [file] : [];
  });
}

// Every text key the app names: t("key") calls and the camelCase values of its key tables.
function keysUsed(): Set<string> {
  const keys = new Set<string>();
  for (const file of sources(sourceRoot)) {
    const code = readFileSync(file, "utf8");
    for (const m of code.matchAll(/\bt\("(\w+)"/g)) keys.add(m[1]!);
    if (!/screens|widgets/.test(file)) continue;
    for (const m of code.matchAll(/(\w+):\s*"([a-z]+[A-Z]\w*)"/g)) if (m[1] !== "icon") keys.add(m[2]!);
  }
  return keys;
}

const placeholders = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe("text catalogue", () => {
  const { en, sk } = shared.texts as Record<string, Record<string, string>>;

  it("has every text in both languages, none empty, with the same placeholders", () => {
    expect(Object.keys(sk!).sort()).toEqual(Object.keys(en!).sort());
    for (const [key, value] of Object.entries(en!)) {
      expect(value.trim(), key).not.toBe("");
      expect(sk![key]!.trim(), key).not.toBe("");
      expect(placeholders(sk![key]!), key).toEqual(placeholders(value));
    }
  });

  it("has every text the web app shows", () => {
    const used = [...keysUsed()];
    expect(used.length).toBeGreaterThan(40);
    const missing = used.filter((key) => !(key in en!) || !(key in sk!));
    expect(missing).toEqual([]);
  });

  it("fails loudly on a missing text and fills placeholders", () => {
    expect(() => text("sk", "noSuchText")).toThrow(MissingTextError);
    expect(text("sk", "defaultCameraName", { n: 2 })).toBe("Kamera 2");
    expect(fill("{a} and {b}", { a: 1 })).toBe("1 and {b}");
  });

  it.each([
    [["sk-SK", "en"], "sk"], [["de-DE", "sk"], "sk"], [["de"], "en"], [[], "en"], [["SK"], "sk"], [["en-GB"], "en"],
  ])("picks the language for %j: %s", (preferred, expected) => {
    expect(pickLanguage(preferred)).toBe(expected);
  });
});

describe("the rejoin line's saved time", () => {
  it.each(shared.samples.rejoinDetails.flatMap((sample) => (["en", "sk"] as const).map((language) => [language, sample] as const)))(
    "reads in %s as the library writes it: %j", (language, sample) => {
      const at = new Date(sample.savedAt); // local time, as the library's sample is
      expect(text(language, "rejoinDetails", { lastDigits: sample.lastDigits, savedAt: shortDateTime(language, at) })).toBe(sample[language]);
    });
});

describe("failure wording", () => {
  it.each(shared.samples.failureWords.flatMap((sample) => (["en", "sk"] as const).map((language) => [language, sample] as const)))(
    "words in %s as the library does: %j", (language, sample) => {
      expect(failureWords(language, sample.failure)).toBe(sample[language]);
    });
});
