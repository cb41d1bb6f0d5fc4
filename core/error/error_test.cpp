/*
 * Checks chains built by nesting errors: own text against joined text, the search for an HTTP
 * error below its contexts, and the fields filled from errno.
 */
#include "core/error/error.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace pemrow {
namespace {

TEST(Error, ShortFormIsOwnTextLongFormJoinsTheChain) {
  Error inner = http_error(404, "No such container: web");
  Error outer = with_context("GET /containers/web/json", inner);
  Error top = with_context("inspect", outer);
  EXPECT_EQ(short_text(top), "inspect");
  EXPECT_EQ(long_text(top), "inspect: GET /containers/web/json: No such container: web");
  EXPECT_EQ(short_text(inner), "No such container: web");
}

// Two plain context errors lie above the 409, so the search must pass both; the second chain holds
// no HTTP error and gives null.
TEST(Error, HttpErrorIsFoundByKindAnywhereInTheChain) {
  Error top = with_context("a", with_context("b", http_error(409, "conflict")));
  const Error* http = find_http(top);
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->status, 409);
  EXPECT_EQ(find_http(with_context("a", make_error("b"))), nullptr);
}

TEST(Error, ErrnoErrorCarriesCodeAndSystemText) {
  Error e = errno_error(ENOENT);
  EXPECT_EQ(e.kind, ErrorKind::system);
  EXPECT_EQ(e.code, ENOENT);
  EXPECT_EQ(e.text, "No such file or directory");
}

}  // namespace
}  // namespace pemrow
