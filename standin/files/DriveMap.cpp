#include "DriveMap.h"

#include <cctype>

namespace standin::files {

std::optional<std::string> DriveMap::add(const std::string& option)
{
    const bool wellFormed = option.size() >= 4 && std::isalpha(static_cast<unsigned char>(option[0])) &&
                            option[1] == ':' && option[2] == '=' && option[3] == '/';
    if (!wellFormed)
        return "--drive-map needs LETTER:=/FOLDER (e.g. Z:=/), not '" + option + "'";
    std::string folder = option.substr(3);
    if (folder.back() != '/')
        folder += '/';
    folders_[static_cast<char>(std::toupper(static_cast<unsigned char>(option[0])))] = folder;
    return std::nullopt;
}

std::string DriveMap::toHost(const std::string& path) const
{
    if (path.size() < 3 || path[1] != ':' || (path[2] != '\\' && path[2] != '/'))
        return path;
    const auto found = folders_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
    if (found == folders_.end())
        return path;
    std::string host = found->second;
    for (std::size_t i = 3; i < path.size(); ++i)
        host += path[i] == '\\' ? '/' : path[i];
    return host;
}

std::string DriveMap::toClient(const std::string& path) const
{
    const std::pair<const char, std::string>* best = nullptr;
    for (const auto& entry : folders_) {
        const std::string& folder = entry.second;
        const bool under = path.compare(0, folder.size(), folder) == 0 || path + '/' == folder;
        if (under && (!best || folder.size() > best->second.size()))
            best = &entry;
    }
    if (!best)
        return path;
    std::string client{best->first, ':', '\\'};
    for (std::size_t i = best->second.size(); i < path.size(); ++i)
        client += path[i] == '/' ? '\\' : path[i];
    return client;
}

}  // namespace standin::files
