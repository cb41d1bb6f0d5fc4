/*
 * Plain data that is turned into JSON for the page. Each type has a describe overload beside it
 * that names its members for the JSON code, which finds it through the json::Tag argument.
 * FilesTabVM is the root: it nests the listing, the transfers and the clash, so writing it writes
 * the whole tab.
 */
#pragma once
// The files tab as the page receives it in the event `files`: the open container's listing and
// texts, the transfers of that container and the pending name-clash question. Every text is
// already translated; members are written in declaration order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/files/records/listing_view.h"
#include "core/json/json.h"

namespace pemrow::files {

// The names in describe pair with the enumerators by position, so both lists must change together.
enum class TransferState { running, done, failed, cancelled };
constexpr auto describe(json::Tag<TransferState>) {
  return json::enumeration<TransferState>("running", "done", "failed", "cancelled");
}

struct TransferVM {
  std::uint64_t id = 0;
  std::string title;
  TransferState state = TransferState::running;
  std::string detail;
  bool reveal = false;
  bool upload = false;
  // Empty is distinct from 0, which would be a real value.
  std::optional<double> fraction;
};
constexpr auto describe(json::Tag<TransferVM>) {
  using namespace json;
  using R = TransferVM;
  // A member added to the struct reaches the page only when it is listed here as well, at its
  // place in the declaration.
  return record<R>("TransferVM", required("id", &R::id), required("title", &R::title), required("state", &R::state),
                   required("detail", &R::detail), required("reveal", &R::reveal), required("upload", &R::upload),
                   optional("fraction", &R::fraction));
}

struct ClashVM {
  std::uint64_t transfer = 0;
  std::string title;
  std::string message;
  std::string replace;
  bool more = false;
};
constexpr auto describe(json::Tag<ClashVM>) {
  using namespace json;
  using R = ClashVM;
  return record<R>("ClashVM", required("transfer", &R::transfer), required("title", &R::title),
                   required("message", &R::message), required("replace", &R::replace), required("more", &R::more));
}

struct FilesTabVM {
  std::string id;
  // The listing, the loading flag and the error are independent, so the type allows an old listing
  // to stay while loading is true.
  std::optional<ListingVM> listing;
  bool loading = false;
  std::optional<std::string> error;
  std::optional<std::string> notice;
  std::optional<std::string> selection;
  std::vector<std::string> fileLinks;
  std::vector<TransferVM> transfers;
  // Holds one question at most.
  std::optional<ClashVM> clash;
};
constexpr auto describe(json::Tag<FilesTabVM>) {
  using namespace json;
  using R = FilesTabVM;
  // The lists are required, so an empty one is written as [] and not as null.
  return record<R>("FilesTabVM", required("id", &R::id), optional("listing", &R::listing),
                   required("loading", &R::loading), optional("error", &R::error), optional("notice", &R::notice),
                   optional("selection", &R::selection), required("fileLinks", &R::fileLinks),
                   required("transfers", &R::transfers), optional("clash", &R::clash));
}

}  // namespace pemrow::files
