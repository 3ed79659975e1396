// The swap file and its blocks: making the file, the free list, and the
// writes and reads of whole blocks.
//
// The file holds raw program blocks that the driver reads back as they are,
// so nothing but this process may ever reach it. It is made in the system's
// temporary directory (never in the mudlib, where the file efuns could reach
// it), without a name where the system allows (O_TMPFILE), else under a
// fresh name (mkostemp: O_EXCL, mode 0600) that is removed at once. Either
// way it has no name while the driver runs and goes with the process.
#include "driver/swap_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/config.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "base/xalloc.h"

sw_block_t *swap_free;
int32_t last_data;
uint64_t total_bytes_swapped;
uint64_t line_num_bytes_swapped;

namespace {

int swap_fd = -1;
// The file's size: where the last write ended (the used part may shrink).
int64_t swap_file_size;
bool reported_no_file;

constexpr int32_t LENGTH_WORD = sizeof(int32_t);
constexpr size_t MAX_HOST_NAME = 50;

std::string temporary_directory() {
    const char *dir = getenv("TMPDIR");
    return dir && dir[0] == '/' ? dir : P_tmpdir;
}

// "<swap file>.<host>.<port>" as the configuration names it, reduced to its
// last path component: the prefix of the fallback's temporary name.
std::string swap_file_prefix() {
    std::string base = CONFIG_STR(CFG_SWAP_FILE) ? CONFIG_STR(CFG_SWAP_FILE) : "swap";
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base.erase(0, slash + 1);
    if (base.empty()) base = "swap";
    char host[MAX_HOST_NAME + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return base + "." + host + "." + std::to_string(external_port[0].port);
}

int make_private_file() {
    std::string dir = temporary_directory();
    int fd = open(dir.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = dir + "/" + swap_file_prefix() + ".XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        if (!reported_no_file) debug_perror("assert_swap_file", name.c_str());
        return -1;
    }
    unlink(name.c_str());
    return fd;
}

// Repeats step (given the bytes done so far) until n bytes are done,
// across signals and short counts; false on a failure or end of file.
template <class F> bool whole(F &&step, size_t n) {
    for (size_t done = 0; done < n;) {
        ssize_t k = step(done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

bool write_all(const void *data, size_t n) {
    auto *p = static_cast<const char *>(data);
    return whole([&](size_t done) { return write(swap_fd, p + done, n - done); }, n);
}

bool read_all(void *data, size_t n) {
    auto *p = static_cast<char *>(data);
    return whole([&](size_t done) { return read(swap_fd, p + done, n - done); }, n);
}

// Writes the data of a block (after its length word when with_length) at
// start; reports a failure.
bool write_block(int32_t start, const void *block, int32_t size, bool with_length) {
    bool ok;
    if (with_length) {
        swap_seek(start, SEEK_SET);
        ok = write_all(&size, sizeof size) && write_all(block, static_cast<size_t>(size));
    } else {
        swap_seek(start + LENGTH_WORD, SEEK_SET);
        ok = write_all(block, static_cast<size_t>(size));
    }
    if (!ok) {
        debug_perror("swap_out", "swap file");
        return false;
    }
    int64_t end = int64_t{start} + LENGTH_WORD + size;
    if (end > swap_file_size) swap_file_size = end;
    return true;
}

} // namespace

int assert_swap_file() {
    if (swap_fd >= 0) return 1;
    swap_fd = make_private_file();
    if (swap_fd < 0) {
        reported_no_file = true;
        return 0;
    }
    reported_no_file = false;
    last_data = 0;
    swap_file_size = 0;
    return 1;
}

int32_t alloc_swap(int32_t size) {
    for (sw_block_t **link = &swap_free; *link; link = &(*link)->next) {
        sw_block_t *b = *link;
        if (b->length < size) continue;
        int32_t start = b->start;
        if (b->length == size) {
            *link = b->next;
            xfree(b);
        } else {
            b->start += size;
            b->length -= size;
        }
        return start;
    }
    return last_data;
}

void free_swap(int32_t start, int32_t length) {
    length += LENGTH_WORD;
    sw_block_t **link = &swap_free;
    sw_block_t *prev = nullptr;
    while (*link && (*link)->start < start) {
        prev = *link;
        link = &(*link)->next;
    }
    sw_block_t *b;
    sw_block_t *after = *link;
    if (prev && prev->start + prev->length == start) {
        b = prev; // joins the one before
        b->length += length;
    } else {
        b = static_cast<sw_block_t *>(xalloc(sizeof *b));
        *b = {start, length, after};
        *link = b;
    }
    if (after && b->start + b->length == after->start) {
        b->length += after->length;
        b->next = after->next;
        xfree(after);
    }
    if (b->start + b->length == last_data) {
        // The used part ends before this record now.
        if (b->next) fatal("extraneous free swap blocks!\n");
        sw_block_t **to = &swap_free;
        while (*to != b)
            to = &(*to)->next;
        *to = nullptr;
        last_data = b->start;
        xfree(b);
    }
}

void swap_seek(off_t offset, int whence) {
    while (lseek(swap_fd, offset, whence) == -1) {
        if (errno == EINTR) continue;
        fatal("Couldn't seek the swap file, error %s, offset %d.\n", strerror(errno),
              static_cast<int>(offset));
    }
}

int swap_out(const void *block, int32_t size, int32_t *locp) {
    if (!block || time_to_swap <= 0 || !assert_swap_file()) return 0;
    if (*locp == -1) {
        // Block offsets are 32-bit: a file that would pass them takes no more.
        if (size > INT32_MAX - LENGTH_WORD) return 0;
        int32_t need = size + LENGTH_WORD;
        int32_t start = alloc_swap(need);
        bool at_end = start == last_data;
        if (at_end && last_data > INT32_MAX - need) return 0;
        if (!write_block(start, block, size, true)) {
            // Room taken from the free list goes back to it.
            if (!at_end) free_swap(start, size);
            return 0;
        }
        *locp = start;
        if (at_end) last_data = start + need;
    }
    total_bytes_swapped += static_cast<uint64_t>(size);
    return 1;
}

int swap_rewrite(const void *block, int32_t size, int32_t loc) {
    if (!block || time_to_swap <= 0 || !assert_swap_file()) return 0;
    if (!write_block(loc, block, size, false)) return 0;
    total_bytes_swapped += static_cast<uint64_t>(size);
    return 1;
}

int32_t swap_in(char **blockp, int32_t loc) {
    if (!blockp) fatal("blockp null in swap_in()\n");
    if (loc == -1) return 0;
    if (swap_fd < 0) fatal("Couldn't read the swap file.\n");
    swap_seek(loc, SEEK_SET);
    int32_t size;
    if (!read_all(&size, sizeof size)) fatal("Couldn't read the swap file.\n");
    if (size <= 0) fatal("Illegal size read from swap file.\n");
    char *block = static_cast<char *>(xalloc(static_cast<size_t>(size)));
    if (!read_all(block, static_cast<size_t>(size))) fatal("Couldn't read the swap file.\n");
    *blockp = block;
    return size;
}

bool swap_file_free_space(uint64_t *bytes, int *chunks) {
    if (swap_fd < 0) return false;
    *bytes = 0;
    *chunks = 0;
    for (sw_block_t *b = swap_free; b; b = b->next) {
        *bytes += static_cast<uint64_t>(b->length);
        ++*chunks;
    }
    if (swap_file_size > last_data) {
        *bytes += static_cast<uint64_t>(swap_file_size - last_data);
        ++*chunks;
    }
    return true;
}

void close_swap_file() {
    while (swap_free) {
        sw_block_t *next = swap_free->next;
        xfree(swap_free);
        swap_free = next;
    }
    last_data = 0;
    swap_file_size = 0;
    if (swap_fd >= 0) close(swap_fd);
    swap_fd = -1;
}
