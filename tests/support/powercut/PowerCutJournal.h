#pragma once

// The journal of a simulated power cut: what a program did to the files of one folder
// since it started, kept so that the cut can be made afterwards, from outside.
//
// The preload library (PowerCut.cpp) records, before each change a tracked file or
// folder undergoes, what it held before it: the bytes a write covers and the size, a
// name as it stood before a create, rename, link or unlink. A sync records that a file's
// contents, or a folder's names, as they stood when the sync began are on the disk.
// rollBack then takes back, newest first, every change that no later sync made durable:
// the folder comes back as a disk would after the power failed at that moment, with a
// file system that keeps nothing it was not made to keep.
//
// Plain POSIX and the standard library: the preload library shares this with the tests.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace powercut {

// The journal folder; empty or unset: nothing is tracked.
constexpr const char *journalVariable = "TOVRA_POWER_CUT_JOURNAL";
// Only files and folders in this folder and below are tracked.
constexpr const char *rootVariable = "TOVRA_POWER_CUT_ROOT";
// Names beginning with one of these (comma separated) are not tracked: what the world
// outside the program keeps (a test's notes of what it did) survives every cut.
constexpr const char *spareVariable = "TOVRA_POWER_CUT_SPARE";
constexpr const char *journalName = "journal";
// In a name's record in place of the link to what it held: a folder.
constexpr const char *folderMark = "/";

enum Type : uint8_t {
    Write = 'W',      // bytes [offset, offset + length) of a file were overwritten or added
    Truncate = 'T',   // a file was cut to offset bytes (its tail follows) or grown
    FileSync = 'S',   // a file's contents up to record `covers` are on the disk
    FolderSync = 'D', // a folder's names up to record `covers` are on the disk
    AllSync = 'A',    // everything up to record `covers` is on the disk
    Name = 'N',       // a name in a folder was about to change: what it was
};

constexpr uint32_t magic = 0x54554350; // "PCUT"

struct Head {
    uint32_t magic = powercut::magic;
    uint8_t type = 0;
    uint8_t pad[3] = {};
    uint64_t seq = 0;
    uint64_t covers = 0; // a sync: the records it covers; a write: the bytes it wrote
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint64_t offset = 0;
    uint64_t oldSize = 0;
    uint32_t folderLength = 0; // Name, FolderSync: the folder's path
    uint32_t nameLength = 0;   // Name: the name in it
    uint32_t savedLength = 0;  // Name: the journal's link to what the name held; none: absent
    uint32_t dataLength = 0;   // Write, Truncate: the bytes the change covered
};

// The journal's link to a file's inode, through which its contents are put back
// whatever names it has had since.
inline std::string inodeLink(const std::string &journal, uint64_t dev, uint64_t ino)
{
    return journal + "/f-" + std::to_string(dev) + "-" + std::to_string(ino);
}

struct Record {
    Head head;
    std::string folder;
    std::string name;
    std::string saved;
    std::string data;
};

// Every whole record of the journal; a record cut short by the kill ends it.
inline std::vector<Record> readJournal(const std::string &journal, std::string *error)
{
    std::vector<Record> records;
    const int fd = ::open((journal + "/" + journalName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            *error = "journal not readable: " + std::string(std::strerror(errno));
        return records;
    }
    std::string all;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, size_t(n));
    ::close(fd);
    size_t at = 0;
    while (all.size() - at >= sizeof(Head)) {
        Record record;
        std::memcpy(&record.head, all.data() + at, sizeof(Head));
        const Head &h = record.head;
        if (h.magic != magic) {
            *error = "journal damaged at byte " + std::to_string(at);
            break;
        }
        const size_t length = size_t(h.folderLength) + h.nameLength + h.savedLength + h.dataLength;
        if (all.size() - at - sizeof(Head) < length)
            break;
        size_t p = at + sizeof(Head);
        record.folder.assign(all, p, h.folderLength);
        p += h.folderLength;
        record.name.assign(all, p, h.nameLength);
        p += h.nameLength;
        record.saved.assign(all, p, h.savedLength);
        p += h.savedLength;
        record.data.assign(all, p, h.dataLength);
        at = p + h.dataLength;
        records.push_back(std::move(record));
    }
    return records;
}

inline void removeTree(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *dir = ::opendir(path.c_str())) {
            std::vector<std::string> names;
            while (const dirent *entry = ::readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            ::closedir(dir);
            for (const std::string &name : names)
                removeTree(path + "/" + name);
        }
        ::rmdir(path.c_str());
        return;
    }
    ::unlink(path.c_str());
}

// A torn cut, seeded: of what was written and not synced, the disk kept the writes up to a
// point in their order, the one at that point in part (its first sectors: a torn page), and
// of the overwrites in place after it some at random (a disk writes back out of order).
// What a file's size or names changed without a sync is taken back as ever.
struct Tear {
    explicit Tear(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    uint64_t state;
};

constexpr uint64_t sectorBytes = 512;

// The cut: takes back every change no sync made durable, newest first. The number of
// changes taken back; -1 with error set when the journal could not be applied. tearSeed 0:
// everything unsynced is taken back; else as Tear says.
inline int rollBack(const std::string &journal, std::string *error, uint64_t tearSeed = 0)
{
    const std::vector<Record> records = readJournal(journal, error);
    if (!error->empty())
        return -1;
    uint64_t everything = 0;
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> files;
    std::map<std::string, uint64_t> folders;
    for (const Record &r : records) {
        const Head &h = r.head;
        if (h.type == AllSync)
            everything = std::max(everything, h.covers);
        else if (h.type == FileSync)
            files[{h.dev, h.ino}] = std::max(files[{h.dev, h.ino}], h.covers);
        else if (h.type == FolderSync)
            folders[r.folder] = std::max(folders[r.folder], h.covers);
    }
    const auto unsynced = [&](const Head &h) {
        const auto synced = files.find({h.dev, h.ino});
        return h.seq >= std::max(everything, synced == files.end() ? 0 : synced->second);
    };
    // Torn: the writes the disk kept whole (by seq), and the one it kept the first sectors
    // of.
    std::map<uint64_t, uint64_t> keptBytes;
    if (tearSeed != 0) {
        Tear tear(tearSeed);
        std::vector<const Record *> writes;
        for (const Record &r : records)
            if (r.head.type == Write && unsynced(r.head))
                writes.push_back(&r);
        const size_t point = writes.empty() ? 0 : size_t(tear.next() % (writes.size() + 1));
        for (size_t i = 0; i < writes.size(); ++i) {
            const Head &h = writes[i]->head;
            // What the write wrote (a journal of an older build kept only the old bytes).
            const uint64_t length = h.covers > 0 ? h.covers : writes[i]->data.size();
            const bool inPlace = h.offset + length <= h.oldSize;
            if (i < point || (inPlace && tear.next() % 4 == 0))
                keptBytes[h.seq] = UINT64_MAX;
            else if (i == point)
                keptBytes[h.seq] = (tear.next() % (length / sectorBytes + 1)) * sectorBytes;
        }
    }
    int undone = 0;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const Head &h = it->head;
        if (h.type == Write || h.type == Truncate) {
            if (!unsynced(h))
                continue;
            const auto kept = keptBytes.find(h.seq);
            if (kept != keptBytes.end() && kept->second == UINT64_MAX)
                continue;
            const std::string link = inodeLink(journal, h.dev, h.ino);
            const int fd = ::open(link.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                *error = "no link to inode " + std::to_string(h.ino) + ": " + std::strerror(errno);
                return -1;
            }
            // A write's old bytes stand where it wrote, a cut's tail from the size it cut
            // to; then the size it had. A torn write keeps its first sectors, and the size
            // they reach.
            const uint64_t skip =
                kept == keptBytes.end() ? 0 : std::min<uint64_t>(kept->second, it->data.size());
            const size_t rest = it->data.size() - size_t(skip);
            bool ok = ::pwrite(fd, it->data.data() + skip, rest, off_t(h.offset + skip)) == ssize_t(rest);
            const uint64_t size =
                kept == keptBytes.end() ? h.oldSize : std::max<uint64_t>(h.oldSize, h.offset + kept->second);
            ok = ok && ::ftruncate(fd, off_t(size)) == 0;
            ::close(fd);
            if (!ok) {
                *error = "inode " + std::to_string(h.ino) + " not put back: " + std::strerror(errno);
                return -1;
            }
            ++undone;
        } else if (h.type == Name) {
            const auto synced = folders.find(it->folder);
            if (h.seq < std::max(everything, synced == folders.end() ? 0 : synced->second))
                continue;
            const std::string path = it->folder + "/" + it->name;
            if (it->saved.empty()) {
                removeTree(path);
            } else if (it->saved == folderMark) {
                ::mkdir(path.c_str(), 0755);
            } else if (::rename((journal + "/" + it->saved).c_str(), path.c_str()) != 0) {
                *error = path + " not put back: " + std::strerror(errno);
                return -1;
            }
            ++undone;
        }
    }
    return undone;
}

} // namespace powercut
