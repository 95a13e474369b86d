#include "FileRoots.h"

#include <sys/stat.h>

namespace standin::files {
namespace {

std::filesystem::path canonicalOf(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::path out = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : out;
}

bool isInside(const std::filesystem::path& path, const std::filesystem::path& root)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty())  // a root spelled with a trailing separator
            continue;
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

bool sameFile(const std::string& a, const std::string& b)
{
    const auto ia = identityOf(a);
    const auto ib = identityOf(b);
    if (ia && ib)
        return *ia == *ib;
    if (ia || ib)
        return false;
    return canonicalOf(a) == canonicalOf(b);
}

bool touchesLiveFile(const std::string& candidate, const std::string& live)
{
    if (sameFile(candidate, live))
        return true;
    const std::filesystem::path real = canonicalOf(candidate);
    const std::string liveReal = canonicalOf(live).string();
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (real.string() == liveReal + suffix)
            return true;
        // And the other way round: the candidate's own side files would be removed over a live file.
        if (sameFile(candidate + suffix, live))
            return true;
    }
    return false;
}

FileRoots::FileRoots(std::filesystem::path dataDirectory, std::vector<std::filesystem::path> roots, DriveMap drives)
    : dataDirectory_(std::filesystem::absolute(dataDirectory).lexically_normal()), drives_(std::move(drives))
{
    if (roots.empty())
        return;
    roots_.push_back(canonicalOf(dataDirectory_));
    for (const auto& root : roots)
        roots_.push_back(canonicalOf(std::filesystem::absolute(root)));
}

std::string FileRoots::resolve(const std::string& path) const
{
    std::filesystem::path p(drives_.toHost(path));
    if (p.is_relative())
        p = dataDirectory_ / p;
    return p.lexically_normal().string();
}

bool FileRoots::allows(const std::string& path) const
{
    if (roots_.empty())
        return true;
    const std::filesystem::path real = canonicalOf(resolve(path));
    for (const auto& root : roots_)
        if (isInside(real, root))
            return true;
    return false;
}

}  // namespace standin::files
