// Names on the disk.
#include "disk/paths.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tokka {

std::string errorText(int error) { return std::strerror(error); }
std::string lastError() { return errorText(errno); }

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr int kMaxLinkHops = 40; // as the kernel allows in one path

bool followLinks(std::string& path, std::string& why)
{
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                return true;
            }
            why = lastError();
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            return true;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            why = lastError();
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        if (target.empty() || target[0] != '/') {
            target.insert(0, directoryOf(path) + '/');
        }
        path = std::move(target);
    }
    why = errorText(ELOOP);
    return false;
}

FileIdentity identityOf(const std::string& name)
{
    FileIdentity id;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        id = {true, st.st_dev, st.st_ino, ""};
        return id;
    }
    std::string path = name;
    std::string why;
    if (!followLinks(path, why) || ::stat(directoryOf(path).c_str(), &st) != 0) {
        return id;
    }
    id = {true, st.st_dev, st.st_ino, baseOf(path)};
    return id;
}

bool sameFileOnDisk(const std::string& a, const std::string& b)
{
    if (a == b) {
        return true;
    }
    const FileIdentity x = identityOf(a);
    const FileIdentity y = identityOf(b);
    return x.known && y.known && x.device == y.device && x.inode == y.inode && x.base == y.base;
}

} // namespace tokka
