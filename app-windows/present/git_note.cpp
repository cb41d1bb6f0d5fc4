/*
 * Builds the note for a share whose sync reports Git as "windows", with an optional hint for dev
 * containers. share_git_note looks for a listed dev container among the share's synced containers
 * and passes its kind, or none, to git_note, which alone decides whether there is a note. Neither
 * keeps state, and the texts are looked up on each call.
 */
#include "app-windows/present/git_note.h"

#include "app-windows/i18n/catalogue.h"

namespace pemrow::shares {

namespace {
// Strips every leading slash, so "//web" gives "web". A name of slashes only gives an empty
// string; passing npos to substr would throw.
std::string without_leading_slashes(const std::string& name) {
  size_t start = name.find_first_not_of('/');
  return start == std::string::npos ? std::string() : name.substr(start);
}
}  // namespace

std::string devcontainer_opt_out(Devcontainer kind) {
  // Compose takes the label as YAML, where the quotes keep false a string; otherwise it is a JSON
  // runArgs member.
  if (kind == Devcontainer::compose) return "labels:\n  pemrow.sync: \"false\"";
  return R"("runArgs": ["--label", "pemrow.sync=false"])";
}

std::optional<GitNoteVM> git_note(const Share& share, std::optional<Devcontainer> kind) {
  if (!share.sync || share.sync->git != "windows") return std::nullopt;
  // The share's own path serves when the sync names no repository.
  std::string repository = share.sync->repository ? *share.sync->repository : share.path;
  GitNoteVM note{i18n::translate("windows.git.title"), i18n::translate_with_args("windows.git.mirrored", {repository}),
                 repository, std::nullopt};
  if (kind) {
    note.devcontainer = DevcontainerHintVM{
        *kind,
        i18n::translate("windows.git.devcontainerTitle"),
        i18n::translate("windows.git.devcontainerText"),
        i18n::translate("windows.git.directTitle"),
        i18n::translate(*kind == Devcontainer::compose ? "windows.git.directCompose" : "windows.git.directImage"),
        devcontainer_opt_out(*kind),
        i18n::translate("windows.git.copy"),
        i18n::translate("windows.git.volumeTitle"),
        i18n::translate("windows.git.volumeText"),
    };
  }
  return note;
}

std::optional<GitNoteVM> share_git_note(const Share& share,
                                        const std::vector<std::pair<std::string, Devcontainer>>& devcontainers) {
  if (share.sync) {
    // The dev containers form the outer loop, so their order decides between several matches, not
    // the order of the share's containers.
    for (const auto& [name, kind] : devcontainers) {
      for (const std::string& container : share.sync->containers) {
        if (without_leading_slashes(container) == name) {
          return git_note(share, kind);
        }
      }
    }
  }
  return git_note(share, std::nullopt);
}

}  // namespace pemrow::shares
