// Slash-separated paths, worked on as text alone: nothing is looked up, so a
// ".." removes the element before it even where that element is a symbolic
// link.
#pragma once

#include <string>
#include <string_view>

// The lexical clean of `path`: repeated slashes become one, "." elements go,
// each ".." goes together with the element before it (unless that is itself
// ".."), a ".." at the start of an absolute path goes while one at the start
// of a relative path stays, a trailing slash goes (but not from "/"), and an
// empty result is ".". Never fails.
//   "./data/" -> "data"   "a//b/../c" -> "a/c"   "/../x" -> "/x"
//   "x/.." -> "."         "../../x" -> "../../x"
std::string cleanPath(std::string_view path);

// `a` + "/" + `b`, cleaned. Taken literally, so an empty `a` makes the result
// absolute ("" and "x" give "/x"). Never fails.
std::string joinPath(std::string_view a, std::string_view b);

// The last element of `path`, a view into it: trailing slashes are dropped
// first; "." for an empty path and "/" for a path of slashes alone. Never
// fails.
std::string_view baseName(std::string_view path);
