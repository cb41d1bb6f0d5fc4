/*
 * Answers whether the theme is light and which material a window gets. A theme query looks for a
 * stored DWORD first and turns to GSettings only without one, opening and releasing the settings
 * object each time, so this code keeps no result between queries. Materials take a separate path:
 * material_for_window passes the empty result of windows_build_number to material_for, which then
 * returns none whatever the label.
 */
#include "app-windows/theme/system.h"

#include <gio/gio.h>

#include <charconv>
#include <string>

#include "platform/registry.h"

namespace pemrow::theme {
namespace {

std::optional<bool> stored_light(std::string_view name) {
  auto value = read_personalize_dword(name);
  if (!value) return std::nullopt;
  return *value != 0;
}

bool light_unless_desktop_dark(std::string_view name) {
  // Tests whether a value is stored, not what it is: a stored 0 returns false here instead of
  // falling through to the desktop.
  if (auto stored = stored_light(name)) return *stored;
  return desktop_colour_scheme() != DesktopScheme::dark;
}

// The desktop interface settings, when the schema is installed (a missing schema would abort).
GSettings* interface_settings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  // TRUE searches the parent sources too. The lookup returns a reference that is released below,
  // whereas the default source is only borrowed.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return nullptr;
  GSettings* settings = nullptr;
  if (g_settings_schema_has_key(schema, "color-scheme") || g_settings_schema_has_key(schema, "gtk-theme")) {
    settings = g_settings_new_full(schema, nullptr, nullptr);
  }
  g_settings_schema_unref(schema);
  return settings;
}

// GSettings aborts on a key its schema lacks, and interface_settings ensures only one of the two
// keys, so each read checks first and a missing key gives an empty string.
std::string string_setting(GSettings* settings, const char* key) {
  GSettingsSchema* schema = nullptr;
  g_object_get(settings, "settings-schema", &schema, nullptr);
  bool has = schema && g_settings_schema_has_key(schema, key);
  // g_object_get handed out a reference of its own.
  if (schema) g_settings_schema_unref(schema);
  if (!has) return {};
  gchar* value = g_settings_get_string(settings, key);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

}  // namespace

std::optional<std::uint32_t> read_personalize_dword(std::string_view name) {
  auto value = platform::registry_get(platform::Hive::current_user, personalize_key, name);
  if (!value || !*value) return std::nullopt;
  if (auto* dword = std::get_if<platform::RegistryDword>(&**value)) return dword->value;
  return std::nullopt;  // another type counts as missing
}

DesktopScheme desktop_colour_scheme() {
  GSettings* settings = interface_settings();
  if (!settings) return DesktopScheme::unknown;
  DesktopScheme scheme = DesktopScheme::unknown;
  // An explicit preference wins, so "prefer-light" stays light even with a theme ending in
  // "-dark"; other values leave it to the theme name.
  std::string colour = string_setting(settings, "color-scheme");
  if (colour == "prefer-dark") scheme = DesktopScheme::dark;
  else if (colour == "prefer-light") scheme = DesktopScheme::light;
  else if (std::string theme = string_setting(settings, "gtk-theme"); theme.ends_with("-dark") || theme.ends_with("-Dark")) {
    scheme = DesktopScheme::dark;
  }
  g_object_unref(settings);
  return scheme;
}

bool apps_use_light_theme() { return light_unless_desktop_dark("AppsUseLightTheme"); }
bool system_uses_light_theme() { return light_unless_desktop_dark("SystemUsesLightTheme"); }

std::optional<std::string_view> material_name(WindowMaterial material) {
  switch (material) {
    case WindowMaterial::mica: return "mica";
    case WindowMaterial::acrylic: return "acrylic";
    case WindowMaterial::none: break;
  }
  return std::nullopt;
}

WindowMaterial material_for(std::optional<std::uint32_t> build, bool high_contrast, std::string_view label) {
  if (!build || *build < 22621 || high_contrast) return WindowMaterial::none;
  if (label == "main" || label == "settings") return WindowMaterial::mica;
  if (label == "panel") return WindowMaterial::acrylic;
  return WindowMaterial::none;
}

std::optional<std::uint32_t> parse_build_number(std::string_view text) {
  // Checked before trimming, so white space and leading zeros count towards the limit.
  if (text.size() > 15) return std::nullopt;
  constexpr std::string_view space = " \t\r\n\v\f";
  std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return std::nullopt;
  // For " 22621\t" the first kept index is 1 and the last is 5, so the length is 5 + 1 - 1 = 5.
  text = text.substr(first, text.find_last_not_of(space) + 1 - first);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Reading into an unsigned type makes "-1" an error, as are 4294967296, which overflows, and a
  // lone "+", which leaves no digits. The end check rejects trailing text such as the "a" in
  // "22621a".
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> windows_build_number() { return std::nullopt; }

WindowMaterial material_for_window(std::string_view label) {
  return material_for(windows_build_number(), false, label);
}

}  // namespace pemrow::theme
