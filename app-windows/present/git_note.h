#pragma once
// The note shown beside a mirrored folder that is a Git repository whose metadata stays on the
// host, with the dev-container hint (how to keep a dev container's folder a plain bind).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app-windows/model/devcontainer.h"
#include "app-windows/model/records/share.h"
#include "core/json/json.h"

namespace pemrow::shares {

struct DevcontainerHintVM {
  Devcontainer kind = Devcontainer::image;
  std::string title;
  std::string text;
  std::string directTitle;
  std::string directText;
  std::string snippet;
  std::string copy;
  std::string volumeTitle;
  std::string volumeText;
};
constexpr auto describe(json::Tag<DevcontainerHintVM>) {
  using namespace json;
  using D = DevcontainerHintVM;
  return record<D>("DevcontainerHintVM", defaulted("kind", &D::kind), defaulted("title", &D::title),
                   defaulted("text", &D::text), defaulted("directTitle", &D::directTitle),
                   defaulted("directText", &D::directText), defaulted("snippet", &D::snippet),
                   defaulted("copy", &D::copy), defaulted("volumeTitle", &D::volumeTitle),
                   defaulted("volumeText", &D::volumeText));
}

struct GitNoteVM {
  std::string title;
  std::string text;
  std::string repository;
  std::optional<DevcontainerHintVM> devcontainer;
};
constexpr auto describe(json::Tag<GitNoteVM>) {
  using namespace json;
  return record<GitNoteVM>("GitNoteVM", defaulted("title", &GitNoteVM::title), defaulted("text", &GitNoteVM::text),
                           defaulted("repository", &GitNoteVM::repository),
                           defaulted("devcontainer", &GitNoteVM::devcontainer));
}

// The label that keeps a dev container's folders plain binds, as its configuration writes it.
std::string devcontainer_opt_out(Devcontainer kind);

// None unless the share's sync reports Git as "windows".
std::optional<GitNoteVM> git_note(const Share& share, std::optional<Devcontainer> kind);
// The note with the hint of the first dev container (by display name) that binds the folder.
std::optional<GitNoteVM> share_git_note(const Share& share,
                                        const std::vector<std::pair<std::string, Devcontainer>>& devcontainers);

}  // namespace pemrow::shares
