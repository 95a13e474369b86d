// Drive letters as Wine maps them: a Windows program under Wine names this
// machine's files as "Z:\work\x\a.bqz" (Z: being /), and the server opens
// /work/x/a.bqz. Paths keep the spelling the client used everywhere the
// server shows them; only the file system sees the mapped form.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace standin::files {

class DriveMap {
public:
    // "Z:=/" or "d:=/srv/data"; an error text when the option is not of that form.
    std::optional<std::string> add(const std::string& option);

    // The path on this machine: a path beginning with a mapped letter, a colon
    // and a separator ("\" or "/") continues under the letter's folder, with
    // every "\" read as "/". Anything else stands as it is.
    std::string toHost(const std::string& path) const;

    // The other way: a path on this machine under a mapped folder as the client
    // names it, "L:\" and the rest with "\" separators (the longest mapped
    // folder wins). Anything else stands as it is.
    std::string toClient(const std::string& path) const;

    bool empty() const { return folders_.empty(); }

private:
    std::map<char, std::string> folders_;  // upper-case letter -> folder ending in '/'
};

}  // namespace standin::files
