// The mark of this tool's temporary files.
#include "disk/marks.h"

#include <cerrno>
#include <ctime>
#include <sys/xattr.h>
#include <unistd.h>

namespace tokka {

namespace {

// The fields, each ended by a NUL: names may hold any other byte.
constexpr char kMarkVersion[] = "tokka-temporary 1";

void putField(std::string& text, const std::string& field)
{
    text += field;
    text += '\0';
}

struct Fields {
    const std::string& text;
    std::size_t at = 0;
    bool next(std::string& field)
    {
        const std::size_t end = text.find('\0', at);
        if (end == std::string::npos) {
            return false;
        }
        field = text.substr(at, end - at);
        at = end + 1;
        return true;
    }
    bool number(std::uint64_t& value)
    {
        std::string field;
        if (!next(field) || field.empty() || field.size() > 19) {
            return false;
        }
        value = 0;
        for (const char c : field) {
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return true;
    }
};

} // namespace

std::string newSetName()
{
    static unsigned counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::to_string(::getpid()) + "-" + std::to_string(now.tv_sec) + "." + std::to_string(now.tv_nsec) + "-" +
           std::to_string(++counter);
}

bool setMark(int fd, const TempMark& mark)
{
    std::string text;
    putField(text, kMarkVersion);
    putField(text, mark.holds == TempMark::Holds::New ? "new" : "old");
    putField(text, mark.set);
    putField(text, std::to_string(mark.index));
    putField(text, std::to_string(mark.members.size()));
    for (const MarkedMember& m : mark.members) {
        putField(text, m.dirPath);
        putField(text, std::to_string(m.device));
        putField(text, std::to_string(m.inode));
        putField(text, m.base);
        putField(text, m.temp);
        putField(text, m.existed ? "1" : "0");
    }
    return ::fsetxattr(fd, kMarkAttribute, text.data(), text.size(), 0) == 0;
}

bool readMark(int fd, TempMark& mark)
{
    const ssize_t size = ::fgetxattr(fd, kMarkAttribute, nullptr, 0);
    if (size <= 0 || size > 65536) {
        return false;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    if (::fgetxattr(fd, kMarkAttribute, text.data(), text.size()) != size) {
        return false;
    }
    Fields f{text};
    std::string version;
    std::string holds;
    std::uint64_t index = 0;
    std::uint64_t count = 0;
    if (!f.next(version) || version != kMarkVersion || !f.next(holds) || (holds != "new" && holds != "old") ||
        !f.next(mark.set) || !f.number(index) || !f.number(count) || count == 0 || count > 16 || index >= count) {
        return false;
    }
    mark.holds = holds == "new" ? TempMark::Holds::New : TempMark::Holds::Old;
    mark.index = index;
    mark.members.assign(count, {});
    for (MarkedMember& m : mark.members) {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t existed = 0;
        if (!f.next(m.dirPath) || !f.number(device) || !f.number(inode) || !f.next(m.base) || !f.next(m.temp) ||
            !f.number(existed) || existed > 1 || m.base.empty() || m.temp.empty() ||
            m.base.find('/') != std::string::npos || m.temp.find('/') != std::string::npos) {
            return false;
        }
        m.existed = existed == 1;
        m.device = static_cast<dev_t>(device);
        m.inode = static_cast<ino_t>(inode);
    }
    return true;
}

bool removeMark(int fd) { return ::fremovexattr(fd, kMarkAttribute) == 0 || errno == ENODATA; }

} // namespace tokka
