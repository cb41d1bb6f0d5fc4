// The catalogue check catches what would otherwise surface as a wrong text at run time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LOCALES, buildTable, checkCatalogue, mergeLocale, placeholders } from './generate.mjs';

const source = (messages, plurals = {}) => ({ locales: LOCALES, messages, plurals });
const plural = (forms) => ({ format: '%1$#@count@', forms: { 'en-US': { one: '%1$lld item in %2$@', other: '%1$lld items in %2$@' }, ...forms } });

test('placeholders resolve sequential positions and ignore %%', () => {
  assert.deepEqual(placeholders('%@ of %lld, 100%%'), ['1@', '2lld']);
  assert.deepEqual(placeholders('%2$@ then %1$.1f'), ['1.1f', '2@']);
  assert.deepEqual(placeholders('%1$#@count@'), ['1#count']);
});

test('a sound catalogue passes and counts what each locale takes from English', () => {
  const { errors, untranslated } = checkCatalogue(source(
    { 'a.b.c': { 'en-US': 'Copy %1$@', de: '%1$@ kopieren' }, 'a.b.d': { 'en-US': 'Done' } },
    { 'count.item': plural({ ru: { one: '%1$lld в %2$@', few: '%1$lld в %2$@', many: '%1$lld в %2$@', other: '%1$lld в %2$@' }, ja: { other: '%2$@ の %1$lld 件' } }) },
  ));
  assert.deepEqual(errors, []);
  assert.equal(untranslated.de, 2);
  assert.equal(untranslated.ru, 2);
  assert.equal(untranslated.fr, 3);
  assert.equal(untranslated['en-US'], 0);
});

test('faults are reported, one line each', () => {
  const { errors } = checkCatalogue(source(
    {
      'a.empty': { 'en-US': 'Done', de: '' },
      'a.moved': { 'en-US': '%1$@ of %2$@', fr: '%1$@ sur %1$@' },
      'a.precision': { 'en-US': '%1$.1f GB', es: '%1$.0f GB' },
      'a.none': { de: 'Nur Deutsch' },
      'a.locale': { 'en-US': 'Done', it: 'Fatto' },
    },
    {
      'p.forms': plural({ ru: { one: '%1$lld', other: '%1$lld' }, ja: { one: 'x', other: 'y' } }),
      'p.extra': plural({ de: { one: '%1$lld %3$@', other: '%1$lld' } }),
    },
  ));
  const joined = errors.join('\n');
  for (const expected of ['a.empty (de): empty text', 'a.moved (fr): placeholders', 'a.precision (es): placeholders',
    'a.none: no English text', 'a.locale: unknown locale it', 'p.forms (ru): forms one, other; this locale needs one, few, many, other',
    'p.forms (ja)', 'p.extra (de, one): placeholders 3@']) {
    assert.ok(joined.includes(expected), `missing "${expected}" in:\n${joined}`);
  }
});

test('tables fill every locale, spreading English forms over the categories it needs', () => {
  const src = source({ 'a.b': { 'en-US': 'Hi', de: 'Hallo' } }, { 'count.item': plural({}) });
  const de = buildTable(src, 'de');
  assert.deepEqual(Object.keys(de), ['locale', 'messages', 'plurals']);
  assert.equal(de.messages['a.b'], 'Hallo');
  assert.equal(buildTable(src, 'fr').messages['a.b'], 'Hi');
  assert.deepEqual(Object.keys(buildTable(src, 'ru').plurals['count.item'].vars.count.forms), ['one', 'few', 'many', 'other']);
  assert.deepEqual(Object.keys(buildTable(src, 'ja').plurals['count.item'].vars.count.forms), ['other']);
  assert.equal(buildTable(src, 'ja').plurals['count.item'].vars.count.type, 'lld');
});

test('a locale file merges in; stale keys and double texts are faults', () => {
  const src = source({ 'a.b': { 'en-US': 'Hi', fr: 'Salut' }, 'a.c': { 'en-US': 'Bye' } }, { 'count.item': plural({}) });
  const errors = mergeLocale(src, 'fr', {
    messages: { 'a.b': 'Bonjour', 'a.c': 'Au revoir', 'a.gone': 'Parti' },
    plurals: { 'count.item': { one: '%1$lld élément dans %2$@', other: '%1$lld éléments dans %2$@' }, 'count.gone': { other: 'x' } },
    sameAsEnglish: ['a.missing'],
  });
  assert.deepEqual(errors, ['a.b (fr): given twice', 'a.gone (fr): no such message in English',
    'count.gone (fr): no such plural entry in English', 'a.missing (fr): listed as the same as English but no such key']);
  assert.equal(src.messages['a.c'].fr, 'Au revoir');
  assert.equal(buildTable(src, 'fr').plurals['count.item'].vars.count.forms.other, '%1$lld éléments dans %2$@');
});

test('a text equal to English counts as untranslated unless listed as deliberate', () => {
  const src = source(
    { 'unit.gb': { 'en-US': 'GB', de: 'GB', es: 'GB' }, 'app.name': { 'en-US': 'Pemrow', de: 'Pemrow' } },
    { 'count.item': plural({ de: { one: '%1$lld item in %2$@', other: '%1$lld items in %2$@' } }) },
  );
  src.sameAsEnglish = { de: ['unit.gb', 'app.name'] };
  const { errors, untranslated } = checkCatalogue(src);
  assert.deepEqual(errors, []);
  assert.equal(untranslated.de, 1, 'the plural copied from English');
  assert.equal(untranslated.es, 3, 'the unit not listed for es, the name and the plural missing');
});

test('every form together keeps each argument, and edge spaces stay', () => {
  const { errors } = checkCatalogue(source(
    { 'a.tail': { 'en-US': ' Missing: %1$@.', tr: 'Eksik: %1$@.' } },
    { 'count.item': plural({ ko: { other: '%1$lld개' }, ru: { one: 'один в %2$@', few: 'в %2$@', many: 'в %2$@', other: 'в %2$@' } }) },
  ));
  assert.deepEqual(errors.sort(), ['a.tail (tr): leading or trailing spaces differ from English',
    'count.item (ko): no form holds the placeholders 2@', 'count.item (ru): no form holds the placeholders 1lld']);
});

test('typography each glossary sets is checked where a machine can see it', () => {
  const nb = '\u00a0';
  const cases = [
    // [locale, key, text, faults expected]
    ['de', 'k.up', 'Übergeordneter Ordner (Alt+Up)', 1],
    ['de', 'k.up', 'Übergeordneter Ordner (Alt+Nach-oben)', 0],
    ['ja', 'k.up', '親フォルダー (Alt+↑)', 0],
    ['ja', 'k.saved', '%1$@に保存しました', 1],
    ['ja', 'k.saved', '%1$@ に保存しました', 0],
    ['ja', 'k.ago', '%1$@前から実行中', 0],
    ['ja', 'duration.minutes', '%1$@分', 0],
    ['ja', 'k.quote', '“%1$@” を再作成しますか?', 1],
    ['ja', 'k.quote', '「%1$@」を再作成しますか?', 0],
    ['zh-Hans', 'k.cpu', '%1$@ 个 CPU,%2$@ GB 内存', 1],
    ['zh-Hans', 'k.cpu', '%1$@ 个 CPU，%2$@ GB 内存', 0],
    ['zh-Hans', 'k.copy', '复制 localhost:%1$@', 0],
    ['fr', 'k.colon', 'Rien n’a été nettoyé : ce moteur', 1],
    ['fr', 'k.colon', `Rien n’a été nettoyé${nb}: ce moteur`, 0],
    ['en-US', 'k.up', 'Enclosing folder (Alt+Up)', 0],
  ];
  for (const [locale, key, text, expected] of cases) {
    const english = locale === 'en-US' ? text : placeholders(text).map((p) => `%${p[0]}$@`).join(' ') || 'x';
    const texts = locale === 'en-US' ? { 'en-US': text } : { 'en-US': english, [locale]: text };
    const { errors } = checkCatalogue(source({ [key]: texts }));
    assert.equal(errors.length, expected, `${locale} ${text}: ${errors.join('; ')}`);
  }
});

test('the typography check reads plural forms too', () => {
  const { errors } = checkCatalogue(source({}, {
    'count.item': { format: '%1$#@count@', forms: { 'en-US': { one: '%1$lld item, %2$@', other: '%1$lld items, %2$@' }, 'zh-Hans': { other: '%1$lld 个项目,%2$@' } } },
  }));
  assert.deepEqual(errors, ['count.item (zh-Hans, other): half-width punctuation in Chinese text']);
});
