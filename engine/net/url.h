// Building addresses from names that come from outside (catalogue folders, bundle names).
//
//   folder = base + encode_path("Arm awning/2024") + "/";   // ".../Arm%20awning/2024/"
//
// A name is literal: every byte but the unreserved ones (letters, digits, "-", ".", "_",
// "~") is percent-encoded, "%" and "/" inside a segment included, so the server decodes it
// back to the file's own name.
#pragma once
#include <string>
#include <string_view>

namespace sv::net {

// One path segment.
std::string encode_segment(std::string_view segment);
// Each '/'-separated segment of a relative path, the separators kept.
std::string encode_path(std::string_view path);

}  // namespace sv::net
