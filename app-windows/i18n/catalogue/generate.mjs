#!/usr/bin/env node
// Builds the translation tables of every locale from the one catalogue source, checks them, and
// writes them in the forms the program and the pages load:
//   --native FILE   a C++ source that embeds each locale's table as its JSON text
//   --pages DIR     one ES module per locale (default export: the table), with type declarations
//   --check         only check and report (also done before any output is written)
//   --source FILE   the catalogue source (default: catalogue.json beside this script)
//   --complete L,L  fail when one of these locales (or `all`) still takes a text from English
// The English texts live in the catalogue source; each other locale's texts live in
// locales/<locale>.json beside it, merged in before the check.
// Every run prints how many texts each locale still takes from English. A failed check prints
// each fault and exits with status 1, so a broken catalogue never reaches a build.

import { readFileSync, writeFileSync, mkdirSync, renameSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { typographyFaults } from './typography.mjs';

export const LOCALES = ['en-US', 'de', 'es', 'fr', 'ja', 'ko', 'pt-BR', 'ru', 'tr', 'zh-Hans'];
const SOURCE_LOCALE = 'en-US';

// The plural categories each locale's rules can select, and so the forms it must provide.
export function pluralCategories(locale) {
  if (locale === 'ja' || locale === 'ko' || locale === 'zh-Hans') return ['other'];
  if (locale === 'ru') return ['one', 'few', 'many', 'other'];
  return ['one', 'other'];
}

// The placeholders of a text as comparable signatures: argument position (sequential ones
// numbered in order), precision and conversion; plural variables by name. "%%" is no argument.
export function placeholders(text) {
  const re = /%(?:(\d+)\$)?(?:#@([^@]*)@|(?:\.(\d*))?(lld|ld|d|@|f|s)|(%))/g;
  const found = [];
  let next = 1;
  for (const m of text.matchAll(re)) {
    if (m[5] !== undefined) continue;
    const position = m[1] !== undefined ? Math.max(Number(m[1]), 1) : next++;
    if (m[2] !== undefined) found.push(`${position}#${m[2]}`);
    else found.push(`${position}${m[3] !== undefined ? '.' + m[3] : ''}${m[4]}`);
  }
  return found.sort();
}

const sameList = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
const isText = (v) => typeof v === 'string';
// Leading and trailing spaces join a text to its neighbours, so a translation keeps them.
const edges = (text) => [text.match(/^\s*/)[0], text.match(/\s*$/)[0]].join('|');

// Reads the catalogue source and merges each locale's own file (locales/<locale>.json:
// { sameAsEnglish: [key...], messages: { key: text }, plurals: { key: { category: text } } }).
// Returns { source, errors }; a key a locale file names that English lacks is a fault, so a
// renamed or removed key never leaves a stale translation behind.
export function loadCatalogue(path) {
  const source = JSON.parse(readFileSync(path, 'utf8'));
  source.messages ??= {};
  source.plurals ??= {};
  source.sameAsEnglish ??= {};
  const errors = [];
  for (const locale of LOCALES) {
    const file = join(dirname(path), 'locales', `${locale}.json`);
    if (locale === SOURCE_LOCALE || !existsSync(file)) continue;
    errors.push(...mergeLocale(source, locale, JSON.parse(readFileSync(file, 'utf8'))));
  }
  return { source, errors };
}

export function mergeLocale(source, locale, own) {
  const errors = [];
  for (const [key, text] of Object.entries(own.messages ?? {})) {
    const texts = source.messages[key];
    if (!texts) errors.push(`${key} (${locale}): no such message in English`);
    else if (locale in texts) errors.push(`${key} (${locale}): given twice`);
    else texts[locale] = text;
  }
  for (const [key, forms] of Object.entries(own.plurals ?? {})) {
    const entry = source.plurals[key];
    if (!entry) errors.push(`${key} (${locale}): no such plural entry in English`);
    else if (locale in (entry.forms ??= {})) errors.push(`${key} (${locale}): given twice`);
    else entry.forms[locale] = forms;
  }
  for (const key of own.sameAsEnglish ?? []) {
    if (!(key in source.messages) && !(key in source.plurals)) errors.push(`${key} (${locale}): listed as the same as English but no such key`);
  }
  source.sameAsEnglish ??= {};
  source.sameAsEnglish[locale] = [...(source.sameAsEnglish[locale] ?? []), ...(own.sameAsEnglish ?? [])];
  return errors;
}

// Checks the source and returns { errors, untranslated } where untranslated counts, per locale,
// the messages and plural entries that locale does not give itself.
export function checkCatalogue(source) {
  const errors = [];
  const untranslated = Object.fromEntries(LOCALES.map((l) => [l, 0]));
  if (!sameList(source.locales ?? [], LOCALES)) {
    errors.push(`locales: expected ${LOCALES.join(', ')}`);
  }
  const messages = source.messages ?? {};
  const plurals = source.plurals ?? {};
  // A text equal to the English one is untranslated unless the locale lists it as deliberate
  // (a name, a unit, a bare placeholder).
  const deliberate = Object.fromEntries(LOCALES.map((l) => [l, new Set(source.sameAsEnglish?.[l] ?? [])]));
  const taken = (locale, key, given, english) =>
    given === undefined || (locale !== SOURCE_LOCALE && JSON.stringify(given) === JSON.stringify(english) && !deliberate[locale].has(key));
  for (const [key, texts] of Object.entries(messages)) {
    if (key in plurals) errors.push(`${key}: both a message and a plural entry`);
    const english = texts[SOURCE_LOCALE];
    if (!isText(english) || english === '') {
      errors.push(`${key}: no English text`);
      continue;
    }
    const expected = placeholders(english);
    for (const [locale, text] of Object.entries(texts)) {
      if (!LOCALES.includes(locale)) errors.push(`${key}: unknown locale ${locale}`);
      else if (!isText(text) || text === '') errors.push(`${key} (${locale}): empty text`);
      else if (!sameList(placeholders(text), expected)) {
        errors.push(`${key} (${locale}): placeholders ${placeholders(text).join(' ')} differ from English ${expected.join(' ')}`);
      } else if (edges(text) !== edges(english)) errors.push(`${key} (${locale}): leading or trailing spaces differ from English`);
      else for (const fault of typographyFaults(locale, key, text)) errors.push(`${key} (${locale}): ${fault}`);
    }
    for (const locale of LOCALES) if (taken(locale, key, texts[locale], english)) untranslated[locale]++;
  }
  for (const [key, entry] of Object.entries(plurals)) {
    const format = entry.format;
    if (!isText(format) || !/%(\d+\$)?#@count@/.test(format)) {
      errors.push(`${key}: the format must hold the plural variable count`);
    }
    const forms = entry.forms ?? {};
    const english = forms[SOURCE_LOCALE];
    if (!english) {
      errors.push(`${key}: no English forms`);
      continue;
    }
    // A form may leave out an argument (a singular often drops the count) but never adds one.
    const allowed = new Set(Object.values(english).filter(isText).flatMap(placeholders));
    const englishSpread = (locale) => Object.fromEntries(pluralCategories(locale).map((c) => [c, english[c] ?? english.other]));
    for (const [locale, given] of Object.entries(forms)) {
      if (!LOCALES.includes(locale)) {
        errors.push(`${key}: unknown locale ${locale}`);
        continue;
      }
      const wanted = pluralCategories(locale);
      if (!sameList(Object.keys(given).sort(), [...wanted].sort())) {
        errors.push(`${key} (${locale}): forms ${Object.keys(given).join(', ')}; this locale needs ${wanted.join(', ')}`);
      }
      for (const [category, text] of Object.entries(given)) {
        if (!isText(text) || text === '') errors.push(`${key} (${locale}, ${category}): empty text`);
        else {
          const extra = placeholders(text).filter((p) => !allowed.has(p));
          if (extra.length) errors.push(`${key} (${locale}, ${category}): placeholders ${extra.join(' ')} are not in the English forms`);
          for (const fault of typographyFaults(locale, key, text)) errors.push(`${key} (${locale}, ${category}): ${fault}`);
        }
      }
      // Together the forms still carry every argument, so no locale loses the count or a name.
      const carried = new Set(Object.values(given).filter(isText).flatMap(placeholders));
      const lost = [...allowed].filter((p) => !carried.has(p));
      if (lost.length) errors.push(`${key} (${locale}): no form holds the placeholders ${lost.join(' ')}`);
    }
    for (const locale of LOCALES) if (taken(locale, key, forms[locale], englishSpread(locale))) untranslated[locale]++;
  }
  return { errors, untranslated };
}

// A locale without its own forms borrows the English ones, spread over the categories it needs.
function formsFor(locale, forms) {
  if (forms[locale]) return forms[locale];
  const english = forms[SOURCE_LOCALE];
  return Object.fromEntries(pluralCategories(locale).map((c) => [c, english[c] ?? english.other]));
}

// The table of one locale, its members in the order locale, messages, plurals.
export function buildTable(source, locale) {
  const messages = {};
  for (const [key, texts] of Object.entries(source.messages)) messages[key] = texts[locale] ?? texts[SOURCE_LOCALE];
  const plurals = {};
  for (const [key, entry] of Object.entries(source.plurals)) {
    plurals[key] = { format: entry.format, vars: { count: { type: 'lld', forms: formsFor(locale, entry.forms) } } };
  }
  return { locale, messages, plurals };
}

// Written next to the target and moved over it, so a failed run never leaves half a file.
function writeWhole(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path + '.tmp', text);
  renameSync(path + '.tmp', path);
}

function nativeSource(tables) {
  const delimiter = 'tbl';
  const cases = tables.map((table) => {
    const json = JSON.stringify(table);
    if (json.includes(`)${delimiter}"`)) throw new Error(`${table.locale}: a text holds the raw string delimiter`);
    return `  if (locale == "${table.locale}") return R"${delimiter}(${json})${delimiter}";`;
  });
  return [
    '// Generated from the catalogue source by generate.mjs. Do not edit.',
    '#include "app-windows/i18n/builtin_tables.h"',
    '',
    'namespace pemrow::i18n {',
    '',
    'std::string_view builtin_table_json(std::string_view locale) {',
    ...cases,
    '  return {};',
    '}',
    '',
    '}  // namespace pemrow::i18n',
    '',
  ].join('\n');
}

const DECLARATION = `export interface PluralVar { type?: string; forms: Record<string, string>; }
export interface PluralEntry { format: string; vars: Record<string, PluralVar>; }
export interface Table { locale: string; messages: Record<string, string>; plurals: Record<string, PluralEntry>; }
export declare const locale: string;
export declare const messages: Record<string, string>;
export declare const plurals: Record<string, PluralEntry>;
declare const table: Table;
export default table;
`;

function pageModule(table) {
  return [
    '// Generated from the catalogue source by generate.mjs. Do not edit.',
    `export const locale = ${JSON.stringify(table.locale)};`,
    `export const messages = ${JSON.stringify(table.messages)};`,
    `export const plurals = ${JSON.stringify(table.plurals)};`,
    'export default { locale, messages, plurals };',
    '',
  ].join('\n');
}

function main(argv) {
  const here = dirname(fileURLToPath(import.meta.url));
  const options = { source: join(here, 'catalogue.json') };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--check') options.check = true;
    else if (['--native', '--pages', '--source', '--complete'].includes(arg)) options[arg.slice(2)] = argv[++i];
    else {
      console.error(`generate: unknown argument ${arg}`);
      return 2;
    }
  }
  let source, loadErrors;
  try {
    ({ source, errors: loadErrors } = loadCatalogue(options.source));
  } catch (e) {
    console.error(`generate: read ${options.source}: ${e.message}`);
    return 1;
  }
  const { errors: checkErrors, untranslated } = checkCatalogue(source);
  const errors = [...loadErrors, ...checkErrors];
  const complete = options.complete === 'all' ? LOCALES : (options.complete ?? '').split(',').filter(Boolean);
  for (const locale of complete) {
    if (!LOCALES.includes(locale)) errors.push(`--complete: unknown locale ${locale}`);
    else if (untranslated[locale] > 0) errors.push(`${locale}: ${untranslated[locale]} text(s) still taken from English`);
  }
  const messageCount = Object.keys(source.messages ?? {}).length;
  const pluralCount = Object.keys(source.plurals ?? {}).length;
  console.log(`catalogue: ${messageCount} messages, ${pluralCount} plural entries, ${LOCALES.length} locales`);
  console.log(`untranslated (texts taken from English): ${LOCALES.filter((l) => l !== SOURCE_LOCALE).map((l) => `${l} ${untranslated[l]}`).join(', ')}`);
  if (errors.length) {
    for (const e of errors) console.error(`catalogue: ${e}`);
    console.error(`catalogue: ${errors.length} fault(s)`);
    return 1;
  }
  const tables = LOCALES.map((l) => buildTable(source, l));
  if (options.native) writeWhole(options.native, nativeSource(tables));
  if (options.pages) {
    for (const table of tables) {
      writeWhole(join(options.pages, `${table.locale}.js`), pageModule(table));
      writeWhole(join(options.pages, `${table.locale}.d.ts`), DECLARATION);
    }
  }
  return 0;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) process.exitCode = main(process.argv.slice(2));
