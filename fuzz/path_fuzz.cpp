// cleanPath, joinPath and baseName on any bytes, against a model that takes
// the lexical rules one element at a time, plus the properties a clean path
// has whatever its input: cleaning it again changes nothing, it is at most one
// byte longer than its input, it holds no empty or "." element (but for "."
// itself), and ".." only as leading elements of a relative path.
//
// The first input byte says where the rest splits into the two operands of
// the join; the rest as a whole is cleaned too.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "path.h"

namespace {

std::vector<std::string> split(std::string_view p)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : p) {
        if (ch == '/') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    parts.push_back(cur);
    return parts;
}

std::string modelClean(std::string_view p)
{
    const bool rooted = !p.empty() && p[0] == '/';
    std::vector<std::string> kept;
    for (const std::string& e : split(p)) {
        if (e.empty() || e == ".")
            continue;
        if (e == "..") {
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!rooted)
                kept.push_back(e);
            continue;
        }
        kept.push_back(e);
    }
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i)
        out += (i == 0 ? "" : "/") + kept[i];
    return out.empty() ? "." : out;
}

std::string_view modelBase(std::string_view p)
{
    if (p.empty())
        return ".";
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    if (p == "/")
        return "/";
    const size_t slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

void checkClean(const std::string& c, size_t inputSize)
{
    CHECK(!c.empty());
    CHECK(c.size() <= inputSize + 1);
    CHECK(cleanPath(c) == c);
    if (c == "." || c == "/")
        return;
    const bool rooted = c[0] == '/';
    const std::vector<std::string> parts = split(rooted ? std::string_view(c).substr(1) : std::string_view(c));
    bool leading = !rooted;
    for (const std::string& e : parts) {
        CHECK(!e.empty() && e != ".");
        if (e == "..")
            CHECK(leading);
        else
            leading = false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(bytes + 1), size - 1);
    const std::string_view a = rest.substr(0, bytes[0] % (rest.size() + 1));
    const std::string_view b = rest.substr(a.size());

    for (std::string_view p : {rest, a, b}) {
        const std::string c = cleanPath(p);
        CHECK(c == modelClean(p));
        checkClean(c, p.size());

        const std::string_view base = baseName(p);
        CHECK(base == modelBase(p));
        // A view into the path itself, but for the "." of an empty one.
        if (!p.empty())
            CHECK(base.data() >= p.data() && base.data() + base.size() <= p.data() + p.size());
    }

    const std::string j = joinPath(a, b);
    const std::string joined = std::string(a) + "/" + std::string(b);
    CHECK(j == modelClean(joined));
    checkClean(j, joined.size());
    return 0;
}
