// The interface languages the settings page offers, in the order it lists them, each under its own
// name. The empty value stands for no stored choice: the system's language.
import { formatText } from "../ipc";

export const LANGUAGES: ReadonlyArray<readonly [code: string, name: string]> = [
  ["en-US", "English (US)"],
  ["zh-Hans", "简体中文"],
  ["ja", "日本語"],
  ["de", "Deutsch"],
  ["fr", "Français"],
  ["es", "Español"],
  ["pt-BR", "Português (Brasil)"],
  ["ko", "한국어"],
  ["ru", "Русский"],
  ["tr", "Türkçe"],
];

export const LANGUAGE_VALUES: string[] = ["", ...LANGUAGES.map(([code]) => code)];

export function languageName(value: string): string {
  if (value === "") return formatText("settings.language.systemDefault", ["English (US)"]);
  return LANGUAGES.find(([code]) => code === value)?.[1] ?? value;
}
