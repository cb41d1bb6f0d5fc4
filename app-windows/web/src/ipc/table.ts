// A translation table as the catalogue writes it: the same keys, texts and plural rules as the
// native side's tables, one table per locale.

export interface PluralVar {
  forms: Record<string, string>;
}

export interface PluralEntry {
  format: string;
  vars: Record<string, PluralVar>;
}

export interface Table {
  locale: string;
  messages: Record<string, string>;
  plurals?: Record<string, PluralEntry>;
}
