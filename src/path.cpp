/*
 * Splits a path at its slashes into views, resolves them on a stack and joins the survivors into a
 * new string, while the last element is found by narrowing a view.
 */
#include "path.h"

#include <vector>

std::string cleanPath(std::string_view path)
{
    const bool rooted = !path.empty() && path.front() == '/';
    // The kept elements; in a relative path the leading ones may be "..",
    // which nothing before them can cancel.
    std::vector<std::string_view> kept;
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        size_t end = path.find('/', i);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view elem = path.substr(i, end - i);
        i = end;
        if (elem == ".")
            continue;
        if (elem == "..") {
            // In "../a/../../b" the second ".." removes "a"; the third finds ".." on top and is
            // kept, giving "../../b".
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!rooted)
                kept.push_back(elem);
            // Above the root there is nothing: the ".." just goes.
            continue;
        }
        kept.push_back(elem);
    }

    if (kept.empty())
        return rooted ? "/" : ".";
    std::string out;
    // Enough for any result: the one that outgrows its input, "" giving ".", has returned above.
    out.reserve(path.size());
    for (std::string_view elem : kept) {
        // Kept elements are never empty, so an empty `out` means the first one.
        if (rooted || !out.empty())
            out += '/';
        out += elem;
    }
    return out;
}

std::string joinPath(std::string_view a, std::string_view b)
{
    std::string joined;
    joined.reserve(a.size() + 1 + b.size());
    joined.append(a).append("/").append(b);
    return cleanPath(joined);
}

std::string_view baseName(std::string_view path)
{
    if (path.empty())
        return ".";
    size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return path.substr(0, 1);
    // For "a/b//", `end` is 2: the cut leaves "a/b", and the slash at 1 gives "b".
    path = path.substr(0, end + 1);
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
