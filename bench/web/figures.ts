// The benchmark's figures: one JSON line each, to the runner's figures file (or stderr alone).
import { appendFileSync } from "node:fs";

export function report(figure: Record<string, unknown>): void {
  const line = JSON.stringify(figure);
  if (process.env.NIDORA_BENCH_OUT) appendFileSync(process.env.NIDORA_BENCH_OUT, `${line}\n`);
  else process.stderr.write(`${line}\n`);
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

export function summary(name: string, ms: number[]): Record<string, unknown> {
  return { bench: "web", figure: name, unit: "ms", runs: ms.length, median: Math.round(median(ms)),
    min: Math.round(Math.min(...ms)), max: Math.round(Math.max(...ms)), samples: ms.map(Math.round) };
}

export const runs = Number(process.env.NIDORA_BENCH_RUNS ?? 7);
