#pragma once
// The local paths of a desktop drop: the drag's text/uri-list (RFC 2483), of which only file URIs
// of this machine count. Other URIs (web links, files of other hosts) are not paths to upload.

#include <string>
#include <string_view>
#include <vector>

namespace pemrow::shell {

// "file:///a%20b" and "file://localhost/a" give "/a b" and "/a"; comments, blank lines, other
// schemes and hosts, relative paths and names holding a NUL byte are left out.
std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list);

}  // namespace pemrow::shell
