// Typography a machine can check in a translation: the conventions each glossary sets that a
// reader trips over at once when one text breaks them. Each rule returns the faults of one text.

const PLACEHOLDER = /%(?:\d+\$)?(?:#@[^@]*@|(?:\.\d*)?(?:lld|ld|d|@|f|s))/g;
const CJK = /[\u3040-\u30ff\u3400-\u9fff]/;

// Arrow keys keep their English names only in English: every other locale names them as its
// keyboards and manuals do ("Alt+Nach-oben", "Alt+↑").
function englishKeyNames(locale, text) {
  if (locale === 'en-US') return [];
  const m = text.match(/\b(?:Alt|Ctrl|Shift)\+(Up|Down|Left|Right)\b/);
  return m ? [`the key is named "${m[1]}" in English`] : [];
}

// Japanese sets a half-width space between a placeholder (a name, a path, a number, a time) and
// the Japanese text after it. A duration unit (5分, 3日) and the particles of a duration that
// itself ends in Japanese (5分前, 5分間, 5分後) stay joined.
function japaneseSpacing(locale, key, text) {
  if (locale !== 'ja' || key.startsWith('duration.')) return [];
  const faults = [];
  for (const m of text.matchAll(PLACEHOLDER)) {
    const next = text[m.index + m[0].length];
    if (next && CJK.test(next) && !'前間後'.includes(next)) faults.push(`no half-width space after ${m[0]}`);
  }
  return faults;
}

// Japanese quotes names with 「」 only.
function japaneseQuotes(locale, text) {
  return locale === 'ja' && /[“”"『』]/.test(text) ? ['quotes other than 「」'] : [];
}

// Chinese sentences take full-width punctuation; a half-width comma, semicolon, question or
// exclamation mark beside Chinese text is a slip (colons are left: localhost:80, [:tag]).
function chinesePunctuation(locale, text) {
  return locale === 'zh-Hans' && CJK.test(text) && /[,;?!]/.test(text) ? ['half-width punctuation in Chinese text'] : [];
}

// French sets a no-break space before : ; ! ? » and after «, so the sign never starts a line.
function frenchSpacing(locale, text) {
  return locale === 'fr' && / [:;!?»]|« /.test(text) ? ['a breaking space beside : ; ! ? « »'] : [];
}

export function typographyFaults(locale, key, text) {
  return [
    ...englishKeyNames(locale, text),
    ...japaneseSpacing(locale, key, text),
    ...japaneseQuotes(locale, text),
    ...chinesePunctuation(locale, text),
    ...frenchSpacing(locale, text),
  ];
}
