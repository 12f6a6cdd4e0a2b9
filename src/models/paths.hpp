// How a user-typed path is understood and compared, and which group an issue
// belongs to. Pure functions of their arguments and the home folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvex_lib::models {

// The path trimmed of surrounding white space, with a leading "~" or "~/"
// expanded to the home folder (a platform join: "~//x" gives "/x", "~/"
// gives the home folder with a trailing separator). "~user/..." and a "~"
// later in the text are kept. Without a known home folder the trimmed text
// comes back unexpanded.
std::string expand_user_path(std::string_view path);

// True when `path` is `prefix` or lies below it on whole components, both
// expanded, with "\" read as "/" and ASCII case folded. Nothing else is
// normalised: a prefix with a trailing "/" matches only itself.
bool path_matches_prefix(std::string_view path, std::string_view prefix);

// The group of an issue by its source: "log:" + the lowercased folder of a
// "filelog:" path, "event:" + an "eventlog:" source, "live" for "threshold",
// "other:" + anything else.
std::string issue_group_key(std::string_view source);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace quorvex_lib::models
