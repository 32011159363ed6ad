// Slash-separated paths, worked on as text alone: nothing is looked up.
#pragma once

#include <string>
#include <string_view>

// The lexical clean: repeated slashes become one, "." elements go, each ".."
// goes with the element before it (unless that is itself ".."), a ".." at
// the start of an absolute path goes, a trailing slash goes (but not from
// "/"), and an empty result is ".".
std::string cleanPath(std::string_view path);

// `a` + "/" + `b`, cleaned.
std::string joinPath(std::string_view a, std::string_view b);

// The last element of `path`: trailing slashes removed first; "." for an
// empty path and "/" for a path of slashes alone.
std::string_view baseName(std::string_view path);
