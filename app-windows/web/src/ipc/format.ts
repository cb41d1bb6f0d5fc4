// Pure text rules of the page runtime: rendering a message template with its arguments, plural
// categories, decimal separators and list joining. No state, no DOM: tested with node alone.

import type { PluralVar } from "./table.ts";

export type PluralCategory = "one" | "few" | "many" | "other";

const DECIMAL_COMMA = new Set(["de", "es", "fr", "pt-BR", "ru"]);

// A placeholder: an optional position "N$", then a plural variable "#@name@", or an optional
// precision and a conversion, or a literal "%%".
const PLACEHOLDER = /%(?:(\d+)\$)?(?:#@([A-Za-z_][A-Za-z0-9_]*)@|(\.\d+)?(lld|ld|d|@|f|s)|(%))/g;

// toFixed accepts at most 100 decimals; a longer precision writes that many.
const MAX_PRECISION = 100;

export function toNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "bigint") return Number(value);
  if (typeof value === "string") return value.trim() === "" ? Number.NaN : Number(value);
  if (value === null || value === undefined) return Number.NaN;
  return Number(value);
}

export function pluralCategory(n: number, locale: string): PluralCategory {
  const whole = Number.isInteger(n);
  const integer = Math.trunc(Math.abs(n));
  switch (locale) {
    case "ja":
    case "ko":
    case "zh-Hans":
      return "other";
    case "fr":
    case "pt-BR":
      if (integer === 0 || integer === 1) return "one";
      if (whole && n !== 0 && n % 1_000_000 === 0) return "many";
      return "other";
    case "ru": {
      if (!whole) return "other";
      const i10 = Math.abs(n) % 10;
      const i100 = Math.abs(n) % 100;
      if (i10 === 1 && i100 !== 11) return "one";
      if (i10 >= 2 && i10 <= 4 && (i100 < 12 || i100 > 14)) return "few";
      return "many";
    }
    default:
      return whole && integer === 1 ? "one" : "other";
  }
}

function formatFloat(value: unknown, precision: string | undefined, locale: string): string {
  const digits = precision ? Math.min(Number(precision.slice(1)), MAX_PRECISION) : 6;
  const text = toNumber(value).toFixed(digits);
  return DECIMAL_COMMA.has(locale) ? text.replace(".", ",") : text;
}

// Renders `template` with `args` by the rules of `locale`. `vars` are the plural variables of the
// entry the template came from (none for a plain message).
export function renderTemplate(
  template: string,
  args: readonly unknown[],
  locale: string,
  vars?: Record<string, PluralVar>,
): string {
  let counter = 0;
  return template.replace(
    PLACEHOLDER,
    (match, position: string | undefined, variable: string | undefined, precision: string | undefined,
     conversion: string | undefined, percent: string | undefined) => {
      if (percent) return "%";
      const index = position !== undefined ? Number(position) - 1 : counter++;
      const present = index >= 0 && index < args.length;
      const arg = present ? args[index] : undefined;
      if (variable !== undefined) {
        const plural = vars?.[variable];
        if (!plural) return match;
        const n = present ? toNumber(arg) : 0;
        const forms = plural.forms;
        const form = forms[pluralCategory(n, locale)] ?? forms.other ?? "";
        return renderTemplate(form, args, locale);
      }
      if (!present) return "";
      switch (conversion) {
        case "lld":
        case "ld":
        case "d":
          return String(Math.trunc(toNumber(arg)));
        case "f":
          return formatFloat(arg, precision, locale);
        default:
          return String(arg);
      }
    },
  );
}

interface ListSeparators {
  two: string;
  last: string;
  sep: string;
}

const LIST_SEPARATORS: Record<string, ListSeparators> = {
  "en-US": { two: " and ", last: ", and ", sep: ", " },
  de: { two: " und ", last: " und ", sep: ", " },
  fr: { two: " et ", last: " et ", sep: ", " },
  es: { two: " y ", last: " y ", sep: ", " },
  "pt-BR": { two: " e ", last: " e ", sep: ", " },
  ru: { two: " и ", last: " и ", sep: ", " },
  tr: { two: " ve ", last: " ve ", sep: ", " },
  ja: { two: "、", last: "、", sep: "、" },
  ko: { two: " 및 ", last: " 및 ", sep: ", " },
  "zh-Hans": { two: "和", last: "和", sep: "、" },
};

export function joinList(items: readonly string[], locale: string): string {
  const { two, last, sep } = LIST_SEPARATORS[locale] ?? LIST_SEPARATORS["en-US"];
  if (items.length === 0) return "";
  if (items.length === 1) return items[0];
  if (items.length === 2) return items[0] + two + items[1];
  return items.slice(0, -1).join(sep) + last + items[items.length - 1];
}
