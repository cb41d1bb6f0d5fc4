// The page's translation runtime: the current table (English until setLanguage swaps it whole)
// with English as the fallback. Texts on screen keep the language they were rendered in.

import english from "@locales/en-US.js";
import { joinList, renderTemplate } from "./format.ts";
import type { Table } from "./table.ts";

const ENGLISH: Table = english;

// One chunk per locale, fetched from the asset table when first asked for.
const CHUNKS: Record<string, () => Promise<{ default: Table }>> = {
  de: () => import("@locales/de.js"),
  es: () => import("@locales/es.js"),
  fr: () => import("@locales/fr.js"),
  ja: () => import("@locales/ja.js"),
  ko: () => import("@locales/ko.js"),
  "pt-BR": () => import("@locales/pt-BR.js"),
  ru: () => import("@locales/ru.js"),
  tr: () => import("@locales/tr.js"),
  "zh-Hans": () => import("@locales/zh-Hans.js"),
};

let current: Table = ENGLISH;

export function currentLocale(): string {
  return current.locale;
}

function message(table: Table, key: string): string | undefined {
  const text = table.messages[key];
  return text === undefined || text === "" ? undefined : text;
}

export function translateText(key: string): string {
  return message(current, key) ?? message(ENGLISH, key) ?? key;
}

export function formatText(key: string, args: readonly unknown[] = []): string {
  for (const table of [current, ENGLISH]) {
    const entry = table.plurals?.[key];
    if (entry) return renderTemplate(entry.format, args, table.locale, entry.vars);
  }
  for (const table of [current, ENGLISH]) {
    const text = message(table, key);
    if (text !== undefined) return renderTemplate(text, args, table.locale);
  }
  return key;
}

export function formatCount(key: string, n: number): string {
  return formatText(key, [n]);
}

export function list(items: readonly string[]): string {
  return joinList(items, current.locale);
}

export async function setLanguage(code: string): Promise<void> {
  const load = CHUNKS[code];
  const table = load ? (await load()).default : ENGLISH;
  current = table;
  if (typeof document !== "undefined") document.documentElement.lang = code;
}
