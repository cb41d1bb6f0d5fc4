/*
 * Holds one folder listing in the form the page shows, with a describe overload beside each type
 * that gives the JSON code its members. ListingVM is the outer type and carries the crumbs and
 * rows. Kinds, flags and paths are settled before these are filled, so the page has no mode bits
 * to work out.
 */
#pragma once
// The files tab's view of one folder listing: crumbs, rows and the note of a listing cut short.
// Every text is already translated; members are written in declaration order.

#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow::files {

// Paired by position with the names in describe; reordering one list alone would send wrong kinds.
enum class FileKind { file, socket, directory, symlink, device, pipe };
constexpr auto describe(json::Tag<FileKind>) {
  return json::enumeration<FileKind>("file", "socket", "directory", "symlink", "device", "pipe");
}

// The path is the full one from the root, such as "/usr/local" for the title "local", so a crumb
// can be used without the ones before it.
struct CrumbVM {
  std::string title;
  std::string path;
};
constexpr auto describe(json::Tag<CrumbVM>) {
  using namespace json;
  return record<CrumbVM>("CrumbVM", required("title", &CrumbVM::title), required("path", &CrumbVM::path));
}

struct FileRowVM {
  std::string name;
  FileKind kind = FileKind::file;
  std::string sizeText;
  std::string modified;
  std::string modeText;
  // Set for symlinks only, even when the entry of another kind carries a target.
  std::optional<std::string> linkTarget;
  std::string path;
  // The three flags are separate from the kind: a folder is normally openable, yet one whose name
  // holds a replacement character is not.
  bool openable = false;
  bool followable = false;
  bool downloadable = false;
  std::optional<std::string> note;
};
constexpr auto describe(json::Tag<FileRowVM>) {
  using namespace json;
  using R = FileRowVM;
  // The order here is the order in the JSON text, which a test compares literally.
  return record<R>("FileRowVM", required("name", &R::name), required("kind", &R::kind),
                   required("sizeText", &R::sizeText), required("modified", &R::modified),
                   required("modeText", &R::modeText), optional("linkTarget", &R::linkTarget),
                   required("path", &R::path), required("openable", &R::openable),
                   required("followable", &R::followable), required("downloadable", &R::downloadable),
                   optional("note", &R::note));
}

struct ListingVM {
  std::string path;
  std::vector<CrumbVM> crumbs;
  std::vector<FileRowVM> rows;
  // Empty unless the listing was cut short.
  std::optional<std::string> note;
};
constexpr auto describe(json::Tag<ListingVM>) {
  using namespace json;
  return record<ListingVM>("ListingVM", required("path", &ListingVM::path), required("crumbs", &ListingVM::crumbs),
                           required("rows", &ListingVM::rows), optional("note", &ListingVM::note));
}

}  // namespace pemrow::files
