// File efuns: reading and writing files and byte ranges, buffers to and from
// files, sizes and line counts, listings and stat, and managing files and
// directories. The work is done by the file operations under the path checks.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler/efun_table.h"
#include "driver/destruct.h"
#include "driver/files.h"
#include "driver/master.h"
#include "values/object.h"
#include "driver/object_table.h"
#include "driver/paths.h"
#include "values/array.h"
#include "values/buffer.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

svalue_t *first_arg() {
    return sp - st_num_arg + 1;
}

// The optional integer argument i (0-based), 0 when it was left out.
int32_t optional_number(int i) {
    return st_num_arg > i ? first_arg()[i].u.number : 0;
}

void replace_args_with_number(int32_t n) {
    pop_n_elems(st_num_arg);
    push_number(n);
}

// The result of a one-argument efun, in place of its argument.
void replace_arg_with_number(int32_t n, const char *tag) {
    free_svalue(sp, tag);
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = n}};
}

// A listing, or 0 when there is none, in place of the two arguments.
void replace_two_args_with_array(array_t *a) {
    pop_2_elems();
    if (a)
        push_refed_array(a);
    else
        push_number(0);
}

void push_bytes_string(const std::string &bytes) {
    // A string ends at its first zero byte (read_buffer keeps every byte).
    size_t len = strnlen(bytes.data(), bytes.size());
    char *s = int_new_string(len);
    memcpy(s, bytes.data(), len);
    push_malloced_string(s);
}

// The bytes that write_bytes and write_buffer take: a string's, a buffer's,
// or a number's four bytes, most significant first. zero_allowed: whether
// the number 0 is data (write_buffer into a buffer) or a bad argument.
std::string_view data_bytes(svalue_t *v, bool zero_allowed, int instr, unsigned char (&num)[4]) {
    switch (v->type) {
    case T_STRING:
        return {v->u.string, SVALUE_STRLEN(v)};
    case T_BUFFER:
        return {reinterpret_cast<const char *>(v->u.buf->item), v->u.buf->size};
    case T_NUMBER: {
        if (v->u.number == 0 && !zero_allowed) bad_arg(3, instr);
        auto n = uint32_t(v->u.number);
        num[0] = uint8_t(n >> 24);
        num[1] = uint8_t(n >> 16);
        num[2] = uint8_t(n >> 8);
        num[3] = uint8_t(n);
        return {reinterpret_cast<const char *>(num), 4};
    }
    default:
        bad_argument(v, T_STRING | T_BUFFER | T_NUMBER, 3, instr);
    }
}

int clamp_length(size_t n) {
    return n > size_t(INT32_MAX) ? INT32_MAX : int(n);
}

// write_bytes(file, start, data), also write_buffer with a file name.
void write_bytes_to_file(int instr) {
    svalue_t *args = sp - 2;
    unsigned char num[4];
    std::string_view data = data_bytes(&args[2], false, instr, num);
    int r = write_bytes(args[0].u.string, args[1].u.number, data.data(), clamp_length(data.size()));
    pop_3_elems();
    push_number(r);
}

} // namespace

void f_read_file() {
    char *text = read_file(first_arg()->u.string, optional_number(1), optional_number(2));
    pop_n_elems(st_num_arg);
    if (text)
        push_malloced_string(text);
    else
        push_number(0);
}

void f_read_bytes() {
    std::string bytes;
    bool got = read_bytes(first_arg()->u.string, optional_number(1), optional_number(2), &bytes);
    pop_n_elems(st_num_arg);
    if (got)
        push_bytes_string(bytes);
    else
        push_number(0);
}

void f_read_buffer() {
    svalue_t *src = first_arg();
    int start = optional_number(1), len = optional_number(2);
    if (src->type == T_BUFFER) {
        int rlen;
        char *text = read_buffer(src->u.buf, start, len, &rlen);
        pop_n_elems(st_num_arg);
        if (text)
            push_malloced_string(text);
        else
            push_number(0);
        return;
    }
    std::string bytes;
    if (!read_bytes(src->u.string, start, len, &bytes)) {
        replace_args_with_number(0);
        return;
    }
    buffer_t *b = allocate_buffer(int(bytes.size()));
    memcpy(b->item, bytes.data(), bytes.size());
    pop_n_elems(st_num_arg);
    push_refed_buffer(b);
}

void f_write_file() {
    svalue_t *args = first_arg();
    int r = write_file(args[0].u.string, args[1].u.string, SVALUE_STRLEN(&args[1]),
                       optional_number(2));
    replace_args_with_number(r);
}

void f_write_bytes() {
    write_bytes_to_file(F_WRITE_BYTES);
}

void f_write_buffer() {
    svalue_t *args = sp - 2;
    if (args[0].type == T_STRING) {
        write_bytes_to_file(F_WRITE_BUFFER);
        return;
    }
    unsigned char num[4];
    std::string_view data = data_bytes(&args[2], true, F_WRITE_BUFFER, num);
    int r = write_buffer(args[0].u.buf, args[1].u.number, data.data(), clamp_length(data.size()));
    pop_3_elems();
    push_number(r);
}

void f_file_size() {
    replace_arg_with_number(file_size(sp->u.string), "f_file_size");
}

// The number of newline characters in a file.
void f_file_length() {
    int32_t r = -1;
    if (const char *p = check_valid_path(sp->u.string, current_object, "file_size", 0)) {
        struct stat st;
        if (stat(p, &st) == 0) {
            r = S_ISDIR(st.st_mode) ? -2 : -1;
            int fd = S_ISDIR(st.st_mode) ? -1 : open(p, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                r = 0;
                char block[2048];
                ssize_t n;
                while ((n = read(fd, block, sizeof block)) > 0 || (n < 0 && errno == EINTR))
                    for (ssize_t i = 0; i < n; i++)
                        r += block[i] == '\n';
                close(fd);
            }
        }
    }
    replace_arg_with_number(r, "f_file_length");
}

void f_get_dir() {
    replace_two_args_with_array(get_dir((sp - 1)->u.string, sp->u.number));
}

// stat(path, flags): a file gives ({ size, time of change, load time }),
// anything else its get_dir listing.
void f_stat() {
    const char *path = (sp - 1)->u.string;
    int flags = sp->u.number;
    const char *p = check_valid_path(path, current_object, "stat", 0);
    if (!p) {
        replace_two_args_with_array(nullptr);
        return;
    }
    struct stat st;
    array_t *a;
    if (stat(p, &st) == 0 && S_ISREG(st.st_mode)) {
        a = allocate_array(3);
        a->item[0] = svalue_t{T_NUMBER, 0, 0, {.number = st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size)}};
        a->item[1] = svalue_t{T_NUMBER, 0, 0, {.number = int32_t(st.st_mtime)}};
        int32_t loaded = 0;
        char name[OBJECT_NAME_BUFFER_SIZE];
        if (strip_name(p, name, sizeof name)) {
            object_t *ob = lookup_object_hash(name);
            if (ob && !(ob->flags & (O_PRECOMPILED | O_DESTRUCTED)) && object_visible(ob))
                loaded = int32_t(ob->load_time);
        }
        a->item[2] = svalue_t{T_NUMBER, 0, 0, {.number = loaded}};
    } else {
        a = get_dir(path, flags);
    }
    replace_two_args_with_array(a);
}

void f_cp() {
    int r = copy_file((sp - 1)->u.string, sp->u.string);
    pop_2_elems();
    push_number(r);
}

void f_rename() {
    int r = do_rename((sp - 1)->u.string, sp->u.string, false);
    pop_2_elems();
    push_number(r);
}

// link(from, to): the master's valid_link decides first (no master allows;
// no such apply, or the number 0, refuses).
void f_link() {
    const char *from = (sp - 1)->u.string, *to = sp->u.string;
    copy_and_push_string(from);
    copy_and_push_string(to);
    int r = permission_rule_a(apply_master_ob(APPLY_VALID_LINK, 2)) ? do_rename(from, to, true) : 1;
    pop_2_elems();
    push_number(r);
}

void f_rm() {
    replace_arg_with_number(remove_file(sp->u.string), "f_rm");
}

void f_mkdir() {
    const char *p = check_valid_path(sp->u.string, current_object, "mkdir", 1);
    replace_arg_with_number(p && mkdir(p, 0770) == 0, "f_mkdir");
}

void f_rmdir() {
    const char *p = check_valid_path(sp->u.string, current_object, "rmdir", 1);
    replace_arg_with_number(p && rmdir(p) == 0, "f_rmdir");
}
