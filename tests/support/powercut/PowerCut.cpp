// The recording half of a simulated power cut, preloaded into a program a test starts
// (LD_PRELOAD): the C library's calls that change files, sync them or change a folder's
// names are intercepted, and for those under the tracked folder what they are about to
// change is journaled first (PowerCutJournal.h). Without the journal variable every call
// goes straight through.
//
// Not seen: writes through a memory map (SQLite's shared-memory index, which it rebuilds
// after a crash, is left out by name), stdio inside the C library, truncate by path.

// The 32- and 64-bit names of each call are both interposed: neither may stand for the other.
#undef _FILE_OFFSET_BITS

#include "PowerCutJournal.h"

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <unordered_map>

namespace {

using namespace powercut;

// RTLD_NEXT asks for the definition after this library in the search order, which is the C
// library's own. Looking the name up in the default order would find the wrapper here, and the
// wrapper would call itself without end.
template <typename F> F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Declares a local real_name with the exact signature of the intercepted call. Being a function
// static, it is looked up once per function, on first use.
#define REAL(name) static const auto real_##name = next<decltype(&::name)>(#name)

// One tracked file. The descriptor stays open as long as the entry is in the map, and the entries
// are never removed.
struct Inode {
    int reader = -1; // through the journal's link: the bytes before a change
};

// The process's journal. The strings and the flag are settled before state() first returns and
// only read afterwards; seq, out's writes and inodes are used under the lock.
struct State {
    bool on = false;
    std::string journal;
    std::string root;
    std::vector<std::string> spared;
    int out = -1;
    // The number the next record gets. A value read here therefore marks a border: all records
    // already written have a smaller one.
    uint64_t seq = 1;
    std::mutex lock;
    std::unordered_map<std::string, Inode> inodes;
};

// Stops the program at once, because going on would make a change the journal knows nothing about.
// The text for errno belongs to the call that just failed, so nothing may come between.
[[noreturn]] void broken(const char *what)
{
    ::fprintf(stderr, "power cut journal: %s: %s\n", what, ::strerror(errno));
    ::abort();
}

// Opens without going through the wrapper. state() needs this while it is being built: the wrapper
// would ask for state() again in the middle of its own initialisation.
int rawOpen(const char *path, int flags, mode_t mode = 0)
{
    REAL(open);
    return real_open(path, flags, mode);
}

// Resolves links and dots, so that paths can be compared as text with those the kernel reports for
// descriptors. The result is empty when the path does not exist.
std::string canonical(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

State &state()
{
    // Built on first use, with the language making other threads wait until it is done. It is
    // allocated and never freed, so calls made late in the program's exit still find it. Unless
    // both variables are set and not empty, the flag stays false.
    static State *s = [] {
        auto *made = new State;
        const char *journal = ::getenv(journalVariable);
        const char *root = ::getenv(rootVariable);
        if (!journal || !*journal || !root || !*root)
            return made;
        made->journal = canonical(journal);
        made->root = canonical(root);
        if (made->journal.empty() || made->root.empty())
            broken("journal or root folder missing");
        if (const char *spare = ::getenv(spareVariable)) {
            std::string all = spare;
            // Splits at commas and skips empty parts. For "a,,b": from 0 gives "a", from 2 finds a
            // comma at once and adds nothing, from 3 finds none, so the end (4) is used and "b" is
            // added; from is then 5 and the loop ends.
            for (size_t from = 0; from <= all.size();) {
                const size_t comma = std::min(all.find(',', from), all.size());
                if (comma > from)
                    made->spared.push_back(all.substr(from, comma - from));
                from = comma + 1;
            }
        }
        // O_APPEND puts each write at the journal's end, also when several processes have it open.
        // O_CLOEXEC keeps the descriptor out of a program started by exec.
        made->out = rawOpen((made->journal + "/" + journalName).c_str(),
                            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (made->out < 0)
            broken("journal not opened");
        made->on = true;
        return made;
    }();
    return *s;
}

// Set while this thread journals: the calls the journal makes itself go straight through.
thread_local bool journaling = false;

// The thread's own flag is tested first: an intercepted call made while this thread holds the lock
// would otherwise wait for itself, as the mutex is not recursive. Other threads have their own
// flag and are still journaled.
bool active()
{
    return !journaling && state().on;
}

// The slash added to the root keeps its siblings out: with root "/t/db", "/t/db/x" is inside and
// "/t/db2" is not. Both paths must already be resolved.
bool inside(const State &s, const std::string &folder)
{
    return folder == s.root || folder.compare(0, s.root.size() + 1, s.root + "/") == 0;
}

// Looks at the last part of a path only, so a spared prefix does not leave out the files of a
// folder that carries it.
bool spared(const State &s, const std::string &name)
{
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, "-shm") == 0)
        return true;
    for (const std::string &prefix : s.spared)
        if (name.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// Asks the kernel where the descriptor points now, which follows a rename made since the open. A
// pipe or socket yields text without a slash, and a failure yields an empty string.
std::string pathOfFd(int fd)
{
    char link[64];
    ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// Writes one record: the head, then the four strings back to back with no terminators, so only the
// lengths in the head tell where each ends. Folder "/r", name "a" and ten bytes of data give
// lengths 2, 1, 0 and 10, and 13 bytes after the head. The caller must hold the lock, or numbers
// and record order could disagree.
void append(State &s, Head head, const std::string &folder = {}, const std::string &name = {},
            const std::string &saved = {}, const std::string &data = {})
{
    head.seq = s.seq++;
    head.folderLength = uint32_t(folder.size());
    head.nameLength = uint32_t(name.size());
    head.savedLength = uint32_t(saved.size());
    head.dataLength = uint32_t(data.size());
    std::string record(reinterpret_cast<const char *>(&head), sizeof head);
    record += folder;
    record += name;
    record += saved;
    record += data;
    REAL(write);
    // A write may take only part of the record, so the rest is offered again. The record is with
    // the kernel before the caller goes on to make its change, and so outlives the program being
    // killed.
    for (size_t done = 0; done < record.size();) {
        const ssize_t n = real_write(s.out, record.data() + done, record.size() - done);
        if (n <= 0)
            broken("journal not written");
        done += size_t(n);
    }
}

// Inode numbers are unique only within one device, hence both. The dash keeps 1 and 23 apart from
// 12 and 3.
std::string inodeKey(const struct stat &st)
{
    return std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}

// The inode behind fd when it is a tracked file, with its link in the journal made. Only
// tracked inodes are remembered: an untracked one's number may come back for a new file.
Inode *trackedFile(State &s, int fd, struct stat &st)
{
    // Also fills st for the caller, which needs the size and the inode's numbers for its record.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    // Found by inode, not by path, so a file renamed or unlinked since is still tracked. The
    // journal's link keeps the inode in use, so its number cannot pass to another file meanwhile.
    if (const auto known = s.inodes.find(inodeKey(st)); known != s.inodes.end())
        return &known->second;
    const std::string path = pathOfFd(fd);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || !inside(s, path.substr(0, slash)) || spared(s, path.substr(slash + 1)))
        return nullptr;
    Inode inode;
    const std::string link = inodeLink(s.journal, st.st_dev, st.st_ino);
    char proc[64];
    ::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // Following the /proc link links the open file itself, whatever its name holds by now. EEXIST
    // means an earlier call already made this link, perhaps in another process using the same
    // journal.
    REAL(linkat);
    if (real_linkat(AT_FDCWD, proc, AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) != 0 && errno != EEXIST)
        return nullptr; // gone from every folder: nothing a cut could bring back
    // The program's own descriptor may be write-only, so old bytes are read through this one.
    inode.reader = rawOpen(link.c_str(), O_RDONLY | O_CLOEXEC);
    if (inode.reader < 0)
        broken("inode link not opened");
    // Pointers to elements of an unordered_map survive later insertions, so the caller may keep
    // using this one.
    return &(s.inodes[inodeKey(st)] = inode);
}

// What [offset, offset + length) holds before a change, with the size then.
void journalChange(State &s, Type type, const Inode &inode, const struct stat &st, uint64_t offset,
                   uint64_t length)
{
    Head head;
    head.type = type;
    head.dev = st.st_dev;
    head.ino = st.st_ino;
    head.offset = offset;
    head.oldSize = uint64_t(st.st_size);
    // The length asked for is kept apart from the data, which is shorter when the range runs past
    // the end of the file.
    if (type == Write)
        head.covers = length;
    std::string old;
    // Only bytes that exist can be saved. A write of 50 at offset 80 in a file of 100 saves the 20
    // bytes from 80 to 99, with oldSize 100 and covers 50. At or past the end nothing is saved but
    // the old size, which is enough to tell that the file grew.
    if (offset < head.oldSize) {
        old.resize(size_t(std::min<uint64_t>(length, head.oldSize - offset)));
        const ssize_t n = ::pread(inode.reader, old.data(), old.size(), off_t(offset));
        if (n < 0)
            broken("old bytes not read");
        old.resize(size_t(n));
    }
    append(s, head, {}, {}, {}, old);
}

// Journals a change of fd's bytes, then makes it under the same lock.
template <typename Change> auto changeBytes(int fd, int64_t offset, uint64_t length, Type type, Change change)
{
    // A negative offset from the callers means the descriptor's current position.
    struct stat st;
    // Pipes and sockets pass before the lock (a child between fork and exec writes to one).
    if (!active() || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return change();
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    journaling = true;
    if (Inode *inode = trackedFile(s, fd, st)) {
        // With O_APPEND the kernel writes at the end whatever the position is, so the size is the
        // true offset. Otherwise lseek by zero reads the position without moving it.
        if (offset < 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            offset = (flags >= 0 && (flags & O_APPEND)) ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
        }
        if (offset >= 0)
            journalChange(s, type, *inode, st, uint64_t(offset), length);
    }
    journaling = false;
    // The guard lives until the change has returned. If the lock were let go earlier, a second
    // thread writing the same range could save bytes from before this change and record them as
    // coming after it.
    return change();
}

// The folder is resolved, the name is left as given, since it may not exist yet or may itself be a
// symbolic link.
struct NameAt {
    std::string folder;
    std::string name;
};

// The tracked folder and name a path names, or an empty folder.
NameAt nameOf(const State &s, int dirfd, const char *path)
{
    std::string full = path ? path : "";
    if (full.empty())
        return {};
    if (full[0] != '/') {
        std::string base;
        if (dirfd == AT_FDCWD) {
            char cwd[PATH_MAX];
            base = ::getcwd(cwd, sizeof cwd) ? cwd : "";
        } else {
            base = pathOfFd(dirfd);
        }
        full = base + "/" + full;
    }
    // Trailing slashes would leave the name empty: "/r/a/" has to become folder "/r" and name "a".
    // A lone "/" is kept and is turned away below for its empty name.
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    const size_t slash = full.rfind('/');
    // For "/a" the part before the slash is empty, so the root folder is passed explicitly.
    NameAt at{canonical(slash == 0 ? "/" : full.substr(0, slash)), full.substr(slash + 1)};
    if (at.folder.empty() || at.name.empty() || at.name == "." || at.name == ".." || !inside(s, at.folder) ||
        spared(s, at.name))
        return {};
    return at;
}

// What a name held before it changes: kept aside by a link of the journal's own, or
// noted as absent. A folder cannot be linked: one removed is noted to be made again
// (empty; its names come back with their own records), one renamed is not noted (the
// program renames no folder).
void noteName(State &s, const NameAt &at, bool removal)
{
    if (at.folder.empty())
        return;
    const std::string path = at.folder + "/" + at.name;
    struct stat st;
    Head head;
    head.type = Name;
    // lstat, because removing or renaming acts on a symbolic link itself and not on its target. A
    // record without a saved name says the name was absent.
    if (::lstat(path.c_str(), &st) != 0) {
        append(s, head, at.folder, at.name);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (removal)
            append(s, head, at.folder, at.name, folderMark);
        return;
    }
    // append gives the next record this same number, so the link "n-7" belongs to record 7 and
    // names do not repeat within the process.
    const std::string saved = "n-" + std::to_string(s.seq);
    REAL(link);
    // A link is enough and no copy is needed: the inode outlives the loss of its name, and changes
    // to its bytes have records of their own. It is made before the record, so no record speaks of
    // a link that is not there.
    if (real_link(path.c_str(), (s.journal + "/" + saved).c_str()) != 0)
        broken("name not kept aside");
    append(s, head, at.folder, at.name, saved);
}

// Notes the names in the order given, then makes the change under the same lock, so that no other
// journaled change can alter a name between the look and the change. Names outside the tracked
// folder are passed over. The removal flag matters only when a name holds a folder.
template <typename Change>
auto changeNames(std::initializer_list<std::pair<int, const char *>> names, Change change,
                 bool removal = false)
{
    if (!active())
        return change();
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    journaling = true;
    for (const auto &[dirfd, path] : names)
        noteName(s, nameOf(s, dirfd, path), removal);
    journaling = false;
    return change();
}

// A sync covers what was journaled before it began; it is noted once it has returned.
template <typename Sync> int synced(int fd, Sync sync)
{
    // A negative fd stands for a sync of everything.
    if (!active())
        return sync();
    State &s = state();
    // The lock is not held during the sync, so other threads may go on writing. If seq is 12 at
    // the start, records 1 to 11 are covered; a write journaled meanwhile becomes 12, and the
    // sync's own record 13 carries covers 12, leaving that write out.
    uint64_t covers = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        covers = s.seq;
    }
    const int result = sync();
    // A sync that failed promises nothing, so it leaves no record.
    if (result != 0)
        return result;
    std::lock_guard<std::mutex> guard(s.lock);
    journaling = true;
    struct stat st;
    Head head;
    head.covers = covers;
    if (fd < 0) {
        head.type = AllSync;
        append(s, head);
    } else if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        // Syncing a folder makes its names durable, not the bytes of its files, hence a type and a
        // path of its own.
        const std::string folder = pathOfFd(fd);
        if (inside(s, folder)) {
            head.type = FolderSync;
            append(s, head, folder);
        }
    } else if (trackedFile(s, fd, st)) {
        head.type = FileSync;
        head.dev = st.st_dev;
        head.ino = st.st_ino;
        append(s, head);
    }
    journaling = false;
    return result;
}

// Before an open: a name it creates is noted, and a file it empties journaled.
void beforeOpen(int dirfd, const char *path, int flags)
{
    if (!active())
        return;
    // On Linux O_TMPFILE includes the bit of O_DIRECTORY, so all its bits must be compared. Such a
    // file has no name, and there is nothing to note.
    const bool temporary = (flags & O_TMPFILE) == O_TMPFILE;
    if (temporary || !(flags & (O_CREAT | O_TRUNC)))
        return;
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    journaling = true;
    const NameAt at = nameOf(s, dirfd, path);
    if (!at.folder.empty()) {
        const std::string full = at.folder + "/" + at.name;
        struct stat st;
        // stat follows a symbolic link, as the open will, so the file examined is the one that
        // would be emptied.
        if (::stat(full.c_str(), &st) != 0) {
            if (flags & O_CREAT)
                noteName(s, at, false);
        } else if ((flags & O_TRUNC) && S_ISREG(st.st_mode) && (flags & O_ACCMODE) != O_RDONLY) {
            // The old content has to be read before the real open empties the file, and
            // trackedFile works from a descriptor, so one is opened here for reading and closed
            // again.
            const int fd = rawOpen(full.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                if (Inode *inode = trackedFile(s, fd, st))
                    journalChange(s, Truncate, *inode, st, 0, uint64_t(st.st_size));
                ::close(fd);
            }
        }
    }
    journaling = false;
}

// Callers pass a mode only with these flags; reading an argument that was not passed is undefined.
mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

} // namespace

// C linkage and default visibility let the dynamic linker bind the program's calls to these names;
// a mangled or hidden one would not be matched.
#define EXPORT extern "C" __attribute__((visibility("default")))

// The mode is collected even though journaling does not need it, because the real call must get
// it. When the caller passed none, the 0 sent on is ignored.
EXPORT int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    beforeOpen(AT_FDCWD, path, flags);
    REAL(open);
    return real_open(path, flags, mode);
}

EXPORT int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    beforeOpen(AT_FDCWD, path, flags);
    REAL(open64);
    return real_open64(path, flags, mode);
}

EXPORT int openat(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    beforeOpen(dirfd, path, flags);
    REAL(openat);
    return real_openat(dirfd, path, flags, mode);
}

EXPORT int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    beforeOpen(dirfd, path, flags);
    REAL(openat64);
    return real_openat64(dirfd, path, flags, mode);
}

// glibc's fortified headers call this form when open has no mode argument and its flags are not
// known at compile time. Going through the wrapper gets it journaled too.
EXPORT int __open_2(const char *path, int flags)
{
    return open(path, flags);
}

EXPORT int __open64_2(const char *path, int flags)
{
    return open64(path, flags);
}

EXPORT int __openat_2(int dirfd, const char *path, int flags)
{
    return openat(dirfd, path, flags);
}

EXPORT int __openat64_2(int dirfd, const char *path, int flags)
{
    return openat64(dirfd, path, flags);
}

EXPORT int creat(const char *path, mode_t mode)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

EXPORT int creat64(const char *path, mode_t mode)
{
    return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

// The journal takes the length asked for. If fewer bytes are written, it has merely saved more
// than was changed.
EXPORT ssize_t write(int fd, const void *buffer, size_t length)
{
    REAL(write);
    return changeBytes(fd, -1, length, Write, [&] { return real_write(fd, buffer, length); });
}

EXPORT ssize_t pwrite(int fd, const void *buffer, size_t length, off_t offset)
{
    REAL(pwrite);
    return changeBytes(fd, offset, length, Write, [&] { return real_pwrite(fd, buffer, length, offset); });
}

EXPORT ssize_t pwrite64(int fd, const void *buffer, size_t length, off64_t offset)
{
    REAL(pwrite64);
    return changeBytes(fd, offset, length, Write, [&] { return real_pwrite64(fd, buffer, length, offset); });
}

namespace {
// The buffers go into the file one after another, so their sum is the length of the range: 10 and
// 20 bytes cover 30.
uint64_t total(const struct iovec *vectors, int count)
{
    uint64_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += vectors[i].iov_len;
    return sum;
}
} // namespace

EXPORT ssize_t writev(int fd, const struct iovec *vectors, int count)
{
    REAL(writev);
    return changeBytes(fd, -1, total(vectors, count), Write, [&] { return real_writev(fd, vectors, count); });
}

EXPORT ssize_t pwritev(int fd, const struct iovec *vectors, int count, off_t offset)
{
    REAL(pwritev);
    return changeBytes(fd, offset, total(vectors, count), Write,
                       [&] { return real_pwritev(fd, vectors, count, offset); });
}

EXPORT ssize_t pwritev64(int fd, const struct iovec *vectors, int count, off64_t offset)
{
    REAL(pwritev64);
    return changeBytes(fd, offset, total(vectors, count), Write,
                       [&] { return real_pwritev64(fd, vectors, count, offset); });
}

// Here the kernel also takes an offset of -1 as the current position, which agrees with
// changeBytes.
EXPORT ssize_t pwritev2(int fd, const struct iovec *vectors, int count, off_t offset, int flags)
{
    REAL(pwritev2);
    return changeBytes(fd, offset, total(vectors, count), Write,
                       [&] { return real_pwritev2(fd, vectors, count, offset, flags); });
}

// Cutting 100 bytes to 40 saves the 60 from 40 to 99; growing to 200 saves none, only the old size
// of 100. The huge length just means "to the end" and is cut to what the file holds.
EXPORT int ftruncate(int fd, off_t length)
{
    REAL(ftruncate);
    // Journaled as a write over everything past the new size: the tail and the size.
    return changeBytes(fd, length, UINT64_MAX / 2, Truncate, [&] { return real_ftruncate(fd, length); });
}

EXPORT int ftruncate64(int fd, off64_t length)
{
    REAL(ftruncate64);
    return changeBytes(fd, length, UINT64_MAX / 2, Truncate, [&] { return real_ftruncate64(fd, length); });
}

EXPORT int fallocate(int fd, int mode, off_t offset, off_t length)
{
    REAL(fallocate);
    return changeBytes(fd, offset, uint64_t(length), Write,
                       [&] { return real_fallocate(fd, mode, offset, length); });
}

EXPORT int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    REAL(fallocate64);
    return changeBytes(fd, offset, uint64_t(length), Write,
                       [&] { return real_fallocate64(fd, mode, offset, length); });
}

// Returns an error number instead of setting errno; changeBytes hands the result on untouched.
EXPORT int posix_fallocate(int fd, off_t offset, off_t length)
{
    REAL(posix_fallocate);
    return changeBytes(fd, offset, uint64_t(length), Write,
                       [&] { return real_posix_fallocate(fd, offset, length); });
}

EXPORT int posix_fallocate64(int fd, off64_t offset, off64_t length)
{
    REAL(posix_fallocate64);
    return changeBytes(fd, offset, uint64_t(length), Write,
                       [&] { return real_posix_fallocate64(fd, offset, length); });
}

EXPORT int fsync(int fd)
{
    REAL(fsync);
    return synced(fd, [&] { return real_fsync(fd); });
}

EXPORT int fdatasync(int fd)
{
    REAL(fdatasync);
    return synced(fd, [&] { return real_fdatasync(fd); });
}

EXPORT int syncfs(int fd)
{
    REAL(syncfs);
    return synced(-1, [&] { return real_syncfs(fd); });
}

// The real call returns nothing, so the lambda supplies the 0 that synced takes as success.
EXPORT void sync()
{
    REAL(sync);
    synced(-1, [&] {
        real_sync();
        return 0;
    });
}

// Both names change, so each gets a record: the target, which may lose a file it held, and the
// source, which goes away.
EXPORT int rename(const char *from, const char *to)
{
    REAL(rename);
    return changeNames({{AT_FDCWD, to}, {AT_FDCWD, from}}, [&] { return real_rename(from, to); });
}

EXPORT int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    REAL(renameat);
    return changeNames({{toDir, to}, {fromDir, from}},
                       [&] { return real_renameat(fromDir, from, toDir, to); });
}

EXPORT int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    REAL(renameat2);
    return changeNames({{toDir, to}, {fromDir, from}},
                       [&] { return real_renameat2(fromDir, from, toDir, to, flags); });
}

// Only the new name changes; the old one stays as it was.
EXPORT int link(const char *from, const char *to)
{
    REAL(link);
    return changeNames({{AT_FDCWD, to}}, [&] { return real_link(from, to); });
}

EXPORT int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    REAL(linkat);
    return changeNames({{toDir, to}}, [&] { return real_linkat(fromDir, from, toDir, to, flags); });
}

EXPORT int unlink(const char *path)
{
    REAL(unlink);
    return changeNames(
        {{AT_FDCWD, path}}, [&] { return real_unlink(path); }, true);
}

// May remove a folder as well as a file, depending on the flags, so removal is passed and noteName
// tells which by what the name holds.
EXPORT int unlinkat(int dirfd, const char *path, int flags)
{
    REAL(unlinkat);
    return changeNames(
        {{dirfd, path}}, [&] { return real_unlinkat(dirfd, path, flags); }, true);
}

EXPORT int rmdir(const char *path)
{
    REAL(rmdir);
    return changeNames(
        {{AT_FDCWD, path}}, [&] { return real_rmdir(path); }, true);
}

// A name not there yet is noted as absent. If a folder already has it, nothing is noted, and the
// real call fails without changing anything.
EXPORT int mkdir(const char *path, mode_t mode)
{
    REAL(mkdir);
    return changeNames({{AT_FDCWD, path}}, [&] { return real_mkdir(path, mode); });
}

EXPORT int mkdirat(int dirfd, const char *path, mode_t mode)
{
    REAL(mkdirat);
    return changeNames({{dirfd, path}}, [&] { return real_mkdirat(dirfd, path, mode); });
}
