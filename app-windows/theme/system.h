#pragma once
// The system theme: whether apps and the taskbar use the light or the dark theme, and which window
// material (mica, acrylic, none) a window gets. On Windows both come from the registry; on Linux
// the desktop's colour-scheme preference decides, and a value stored under the same registry key
// (the program's registry store) overrides it, which is how tests and users pin a theme.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pemrow::theme {

inline constexpr std::string_view personalize_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr std::string_view desktop_key = "Control Panel\\Desktop";

// The DWORD value of that name under the current user's Personalize key, when the store holds one.
std::optional<std::uint32_t> read_personalize_dword(std::string_view name);

enum class DesktopScheme { unknown, light, dark };

// The desktop's preference: GSettings' colour scheme ("prefer-dark", "prefer-light"), else a GTK
// theme whose name ends in "-dark"; unknown when the desktop says nothing.
DesktopScheme desktop_colour_scheme();

// AppsUseLightTheme and SystemUsesLightTheme: the stored value (0 = dark) where there is one, else
// the desktop's preference; light when nothing says otherwise.
bool apps_use_light_theme();
bool system_uses_light_theme();

enum class WindowMaterial { none, mica, acrylic };

// "mica", "acrylic", or none for WindowMaterial::none (written as null in replies).
std::optional<std::string_view> material_name(WindowMaterial material);

// The material by window label: on Windows 11 22H2 and later (build 22621) without high contrast,
// mica for the main and settings windows and acrylic for the panel; none otherwise.
WindowMaterial material_for(std::optional<std::uint32_t> build, bool high_contrast, std::string_view label);

// A build number as the registry writes it: decimal, white space trimmed, an optional "+", at most
// 15 characters, within 32 bits.
std::optional<std::uint32_t> parse_build_number(std::string_view text);

// The Windows build; Linux has none, so every window there is without a material.
std::optional<std::uint32_t> windows_build_number();

WindowMaterial material_for_window(std::string_view label);

}  // namespace pemrow::theme
