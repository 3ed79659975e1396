// Reading a saved program back: is it current (its source, the simul_efun
// file, its includes and its inherits not newer, the same executable and
// configuration), does every field fit the file and the block, does the
// block pass the program checks; then the program is put together.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "base/debug_log.h"
#include "base/xalloc.h"
#include "compiler/binaries.h"
#include "compiler/binaries_internal.h"
#include "compiler/binary_image.h"
#include "compiler/compile.h"
#include "compiler/program_check.h"
#include "interpreter/bytecode.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"

namespace {

// Larger files are refused unread: the fields of a program never need it.
constexpr off_t MAX_BINARY_FILE = off_t(256) << 20;

// The whole file is held in memory because the loader hands out views into data instead of copies.
// mtime is taken from the same open descriptor as the bytes, so the two describe one file even if
// the path is replaced meanwhile.
struct binary_file {
    std::vector<unsigned char> data;
    timespec mtime;
};

bool read_binary_file(const std::string &path, binary_file *f) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Only a regular file within the size limit is read; the size decides the buffer, so it is
    // checked before the resize.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MAX_BINARY_FILE;
    if (ok) {
        f->mtime = st.st_mtim;
        f->data.resize(size_t(st.st_size));
        size_t got = 0;
        // read may deliver less than asked, so the loop goes on from got. An interrupted call is
        // retried. A return of 0 before the expected size means the file shrank, and it counts as
        // failure just like an error.
        while (ok && got < f->data.size()) {
            ssize_t n = read(fd, f->data.data() + got, f->data.size() - got);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) got += size_t(n);
        }
    }
    close(fd);
    return ok;
}

// Frees the bare block and nothing it points to. That suits a block still being checked, which
// holds no references yet; once finish has taken references, deallocate_program must be used
// instead.
struct block_deleter {
    void operator()(program_t *p) const { xfree(p); }
};

// One attempt at loading name's saved program.
class loader {
  public:
    // in_ points straight into file.data, so the file must outlive the loader and must not be
    // resized while it runs.
    loader(const char *name, const std::string &path, const binary_file &file)
        : name_(name), path_(path), time_(file.mtime), in_(file.data.data(), file.data.size()) {}
    // Runs load, read_block, resolve_inherits and finish as one chain, each calling the next on
    // success. The order is fixed by the file, since in_ only moves forward. A null result means
    // this saved program is not used.
    program_t *load();

  private:
    // Gives up with one of the texts that say why a file is not used.
    program_t *out_of_date(const char *text) {
        if (comp_flag) debug_message("%s", text);
        return nullptr;
    }
    // Gives up on a file that is damaged: said always, since the driver
    // wrote no such file.
    program_t *refuse(const std::string &why) {
        if (comp_flag)
            debug_message("refused: %s.\n", why.c_str());
        else
            debug_message("Refused the saved program /%s: %s.\n", path_.c_str(), why.c_str());
        return nullptr;
    }
    // Strict form of the time check: a result of check_times other than 1 makes the saved program
    // unusable.
    bool current(const char *path) { return check_times(time_, path) == 1; }
    program_t *read_block();
    program_t *resolve_inherits(program_t *prog, const std::vector<std::string_view> &names);
    program_t *finish(program_t *prog);

    const char *name_;
    std::string path_;
    timespec time_;
    image_reader in_;
    // Owns the block while it can still be rejected, so that an early return frees it. finish
    // releases it before the first string reference is stored.
    std::unique_ptr<program_t, block_deleter> block_;
};

program_t *loader::load() {
    // The source is compared before the header is parsed, so a stale file is reported as out of
    // date even when its contents are damaged too.
    if (!current(name_)) return out_of_date("out of date (source file newer).\n");
    const unsigned char *magic;
    int32_t driver, config;
    if (!in_.bytes(sizeof BINARY_MAGIC, &magic)) return refuse("cut short");
    if (memcmp(magic, BINARY_MAGIC, sizeof BINARY_MAGIC) != 0)
        return out_of_date("out of date. (bad magic number)\n");
    if (!in_.i32(&driver)) return refuse("cut short");
    if (driver != driver_id) return out_of_date("out of date. (driver changed)\n");
    if (!in_.i32(&config)) return refuse("cut short");
    if (config != config_id) return out_of_date("out of date. (config file changed)\n");
    const char *simul = CONFIG_STR(CFG_SIMULATED_EFUN_FILE);
    if (!current(simul ? simul : "")) return out_of_date("out of date (simul_efun newer).\n");

    std::string_view includes;
    if (!in_.counted(&includes)) return refuse("cut short");
    // The last name must end in a 0 byte, otherwise the find in the loop below could return npos
    // and the walk would leave the list.
    if (!includes.empty() && includes.back() != '\0') return refuse("bad include list");
    // With "a.h", 0, "b.h", 0 the list is 8 bytes: the first name ends at 3, the next starts at 4
    // and ends at 7, and at becomes 8, which stops the loop.
    for (size_t at = 0; at < includes.size();) {
        size_t end = includes.find('\0', at);
        std::string file(includes.substr(at, end - at));
        if (!current(file.c_str())) return out_of_date("out of date (include file newer).\n");
        at = end + 1;
    }

    std::string_view saved_name;
    if (!in_.counted(&saved_name)) return refuse("cut short");
    // The stored name must match the requested one exactly, because finish names the program after
    // name_ and not after the file's field.
    if (saved_name != name_) return out_of_date("binary name inconsistent with file.\n");
    return read_block();
}

program_t *loader::read_block() {
    int32_t size;
    const unsigned char *bytes;
    if (!in_.i32(&size)) return refuse("cut short");
    // The signed comparison comes first, so a negative size is turned away before the cast to
    // size_t could make it huge.
    if (size < int32_t(sizeof(program_t)) || size_t(size) > BINARY_MAX_FIELD)
        return refuse("bad program block size");
    if (!in_.bytes(size_t(size), &bytes)) return refuse("cut short");
    // The block is copied out of the file buffer because it is modified from here on and has to
    // live on after the buffer is gone.
    block_.reset(static_cast<program_t *>(xalloc(size_t(size))));
    program_t *prog = block_.get();
    memcpy(static_cast<void *>(prog), bytes, size_t(size));
    // The block carries its own size as well; it must agree with the field just read, as later
    // accounting uses total_size.
    if (prog->total_size != size) return refuse("bad program block size");
    locate_in(prog);
    program_check_t check;
    if (!check_program_layout(prog, &check)) return refuse(check.problem);
    // A program without bytecode is one translated to C, which this
    // driver does not link.
    if (prog->program_size == 0) return nullptr;

    // num_inherited comes from the file, so it is used as a count only after the layout check has
    // passed. The views point into the file buffer.
    std::vector<std::string_view> inherits(prog->num_inherited);
    for (std::string_view &n : inherits)
        if (!in_.counted(&n)) return refuse("cut short");
    return resolve_inherits(prog, inherits);
}

// Ties each inherit record to the program now loaded under that name. slots and variables are
// running totals that must reproduce the offsets stored at compile time, since the bytecode was
// generated for them. If the first inherit takes 10 slots and 3 variables, the second record must
// hold 10 and 3.
program_t *loader::resolve_inherits(program_t *prog, const std::vector<std::string_view> &names) {
    uint32_t slots = 0, variables = 0;
    for (size_t i = 0; i < names.size(); i++) {
        std::string inh(names[i]);
        // The inherit's source, and its own saved program if it has one,
        // are not newer than this file.
        std::string saved = binary_path(inh.c_str());
        // For the inherit's saved program only a result of 0 rejects, while its source must pass
        // the stricter test of current.
        if (!current(inh.c_str()) || check_times(time_, saved.c_str()) == 0)
            return out_of_date("out of date (inherited source newer).\n");
        object_t *ob = find_object2(inh.c_str());
        if (!ob) {
            // The name is left in inherit_file for the caller, so that the inherit can be loaded
            // first. The old value is a counted string and is freed before being overwritten.
            if (inherit_file) free_string(inherit_file);
            inherit_file = make_shared_string(inh.c_str());
            return out_of_date("missing inherited prog.\n");
        }
        // The program this one was compiled against: the same name (not a
        // replacement) and the same slots and variables.
        program_t *p = ob->prog;
        inherit_t &rec = prog->inherit[i];
        if (inh != p->name || rec.function_index_offset != slots ||
            rec.variable_index_offset != variables)
            return out_of_date("out of date (inherited program changed).\n");
        // Stored without a reference for now. A later rejection frees only the block, so the count
        // of p must not be raised until finish can no longer simply drop it.
        rec.prog = p;
        slots += num_runtime_functions(p);
        // A last function whose name starts with '#', such as the "#global_init#" that epilog
        // defines, takes no slot in the inheriting program.
        if (p->num_functions_defined && p->function_table[p->num_functions_defined - 1].name[0] == '#')
            slots--;
        variables += p->num_variables_total;
    }
    // The totals must also meet the start of the program's own functions and variables. The sum is
    // made in 64 bits so that a large count cannot wrap round to a match.
    if (slots != prog->last_inherited ||
        uint64_t(variables) + prog->num_variables_defined != prog->num_variables_total)
        return out_of_date("out of date (inherited program changed).\n");
    return finish(prog);
}

// Works in two halves: first the remaining fields are read and checked without changing the block,
// then references are taken and the program is filled in. Keeping the checks first lets them
// return without undoing anything.
program_t *loader::finish(program_t *prog) {
    std::vector<std::string_view> strings(prog->num_strings), variables(prog->num_variables_defined),
        functions(prog->num_functions_defined);
    for (auto *list : {&strings, &variables, &functions})
        for (std::string_view &s : *list)
            if (!in_.counted(&s)) return refuse("cut short");
    std::string_view lines, patches;
    if (!in_.counted(&lines) || !in_.counted(&patches)) return refuse("cut short");
    // Leftover bytes mean that the counts in the block and the fields in the file disagree.
    if (in_.left() != 0) return refuse("bytes after its end");
    if (!lines.empty()) {
        // Its size, then where its records start, in 16-bit words.
        const auto *b = reinterpret_cast<const unsigned char *>(lines.data());
        // The records start after two header words and a number of two-word pairs, hence at least
        // 2 and even. A size of 20 with start 6 passes: two pairs fill words 2 to 5, and the
        // records begin at byte 12.
        if (lines.size() < 4 || read_u16(b) != lines.size() || read_u16(b + 2) < 2 ||
            read_u16(b + 2) % 2 != 0 || 2u * read_u16(b + 2) > lines.size())
            return refuse("bad line numbers");
    }
    if (patches.size() % 2 != 0) return refuse("bad switch list");

    program_check_t check;
    if (!check_program(prog, &check)) return refuse(check.problem);
    std::vector<uint16_t> offsets(patches.size() / 2);
    for (size_t i = 0; i < offsets.size(); i++)
        offsets[i] = read_u16(reinterpret_cast<const unsigned char *>(patches.data()) + 2 * i);
    // A sorted copy serves the binary search, while offsets keeps the file's order for patch_in. A
    // string switch missing from the list would keep string indices as keys, where the running
    // program needs addresses.
    std::vector<uint16_t> listed(offsets);
    std::sort(listed.begin(), listed.end());
    for (uint32_t at : check.string_switches)
        if (!std::binary_search(listed.begin(), listed.end(), uint16_t(at)))
            return refuse("string switch not listed");

    // Complete from here on: what goes wrong now frees it as a whole.
    block_.release();
    prog->name = make_shared_string(name_);
    // The views are not 0-terminated, so the length has to be passed along.
    auto share = [](std::string_view s) { return make_shared_string_len(s.data(), s.size()); };
    for (uint32_t i = 0; i < prog->num_strings; i++)
        prog->strings[i] = share(strings[i]);
    for (uint32_t i = 0; i < prog->num_variables_defined; i++)
        prog->variable_table[i] = share(variables[i]);
    for (uint32_t i = 0; i < prog->num_functions_defined; i++)
        prog->function_table[i].name = share(functions[i]);
    for (uint32_t i = 0; i < prog->num_inherited; i++)
        reference_prog(prog->inherit[i].prog, "load_binary");
    // These members came from the file with the rest of the block and mean nothing in this
    // process, so they are set afresh.
    prog->function_name_index = nullptr;
    prog->line_swap_index = -1;
    prog->file_info = nullptr;
    prog->line_info = nullptr;
    if (!lines.empty()) {
        prog->file_info = static_cast<uint16_t *>(xalloc(lines.size()));
        memcpy(prog->file_info, lines.data(), lines.size());
        // file_info[1] counts 16-bit words, which matches the pointer arithmetic: a value of 6
        // puts line_info 12 bytes into the copy.
        prog->line_info = reinterpret_cast<unsigned char *>(prog->file_info + prog->file_info[1]);
    }
    // Counts saved from another run do not apply. They start at 0, and the reference_prog near the
    // end adds the one reference the caller receives.
    prog->ref = prog->func_ref = 0;
    prog->extra_ref = prog->extra_func_ref = 0;
    total_num_prog_blocks++;
    total_prog_block_size += prog->total_size;
    // Needs prog->strings filled in, because a key of 2 becomes the address of strings[2]. On
    // failure the block is no longer owned by block_ and holds references, so deallocate_program
    // takes it down.
    if (!patch_in(prog, offsets.data(), offsets.size())) {
        deallocate_program(prog);
        return refuse("switch key out of range");
    }
    build_function_name_index(prog);
    swap_line_numbers(prog);
    reference_prog(prog, "load_binary");
    if (comp_flag) debug_message("done.\n");
    return prog;
}

} // namespace

// A missing place for saved programs or an unreadable file gives null without a message. The error
// count is cleared first, so an earlier compile's errors do not linger. The second argument is not
// used.
program_t *int_load_binary(char *name, vyn_object_t *) {
    num_parse_error = 0;
    if (binaries_place().empty()) return nullptr;
    std::string path = binary_path(name);
    binary_file file;
    if (!read_binary_file(path, &file)) return nullptr;
    if (comp_flag) debug_message(" loading binary %s ... ", name);
    return loader(name, path, file).load();
}
