// The identifier table: 1024 buckets, each one circular chain whose permanent
// entries (reserved words, efuns, simul_efuns) run from head to tail and
// whose temporary entries (names of the current compile) follow the tail.
#include "compiler/ident_table.h"

#include <cstring>

#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "base/xalloc.h"
#include "grammar.tab.h"
#include "values/stralloc.h"

// Maps names to entries holding a token, a semantic value and the numbers of their definitions.
// init_identifiers must run first; it enters reserved words and efuns as permanent entries, each
// allocated singly. During a compile find_or_add_ident adds temporary entries from blocks, and
// free_unused_identifiers then clears the definitions on the dirty list, cuts the temporary
// entries out of the circles and frees their blocks. Pointers to those entries or to copied names
// must not outlive that call. ident_hash_table gives the entry where a search starts and moves
// with use, while head and tail keep bounding the permanent run.
ident_hash_elem_t **ident_hash_table;
// Head and tail are both null while a bucket has no permanent entry.
ident_hash_elem_t **ident_hash_head;
ident_hash_elem_t **ident_hash_tail;
// Entries that outlive the compile but may receive definitions during it, chained through
// next_dirty, so that the cleanup need not search the whole table.
ident_hash_elem_t *ident_dirty_list;

const resword_t reswords[NUM_RESERVED_WORDS] = {
    {"__TREE__", L_TREE, 0},
    {"array", L_ARRAY, 0},
    {"asm", 0, 0}, // ends the token stream
    {"break", L_BREAK, 0},
    {"buffer", L_BASIC_TYPE, TYPE_BUFFER},
    {"case", L_CASE, 0},
    {"catch", L_CATCH, 0},
    {"class", L_CLASS, 0},
    {"continue", L_CONTINUE, 0},
    {"default", L_DEFAULT, 0},
    {"do", L_DO, 0},
    {"efun", L_EFUN, 0},
    {"else", L_ELSE, 0},
    {"float", L_BASIC_TYPE, TYPE_FLOAT},
    {"for", L_FOR, 0},
    {"foreach", L_FOREACH, 0},
    {"function", L_BASIC_TYPE, TYPE_FUNCTION},
    {"if", L_IF, 0},
    {"in", L_IN, 0},
    {"inherit", L_INHERIT, 0},
    {"int", L_BASIC_TYPE, TYPE_INT},
    {"mapping", L_BASIC_TYPE, TYPE_MAPPING},
    {"mixed", L_BASIC_TYPE, TYPE_MIXED},
    {"new", L_NEW, 0},
    {"nomask", L_TYPE_MODIFIER, DECL_NOMASK},
    {"object", L_BASIC_TYPE, TYPE_OBJECT},
    {"parse_command", L_PARSE_COMMAND, 0},
    {"private", L_TYPE_MODIFIER, DECL_PRIVATE},
    {"protected", L_TYPE_MODIFIER, DECL_PROTECTED},
    {"public", L_TYPE_MODIFIER, DECL_PUBLIC},
    {"ref", L_REF, 0},
    {"return", L_RETURN, 0},
    {"sscanf", L_SSCANF, 0},
    {"static", L_TYPE_MODIFIER, DECL_NOT_SAVED | DECL_PROTECTED},
    {"string", L_BASIC_TYPE, TYPE_STRING},
    {"switch", L_SWITCH, 0},
    {"time_expression", L_TIME_EXPRESSION, 0},
    {"varargs", L_TYPE_MODIFIER, FUNC_VARARGS},
    {"void", L_BASIC_TYPE, TYPE_VOID},
    {"while", L_WHILE, 0},
};

// The token number shares its field with the IDENT_ flag bits, so a number above the mask would be
// read as flags.
static_assert(L_EQ <= IDENT_TOKEN_MASK, "grammar tokens must fit the token field");

namespace {

constexpr int IDENT_BLOCK_ENTRIES = 128;
constexpr int NAME_BLOCK_SIZE = 4096;

// A block of temporary entries; the blocks are chained on ihe_list.
struct ident_block_t {
    ident_block_t *next;
    ident_hash_elem_t entries[IDENT_BLOCK_ENTRIES];
};

// A block of copied names.
struct name_block_t {
    name_block_t *next;
    size_t size;
    char text[];
};

ident_block_t *ihe_list;
// Unused entries left in the newest block, the first on ihe_list; they are handed out from the
// highest index down.
int num_free;
name_block_t *lnamebuf;
size_t lb_index = NAME_BLOCK_SIZE; // full, so the first name opens a block

inline int ident_bucket(const char *name) {
    // The mask picks a bucket because the table size, 1024, is a power of two: a hash of 1030
    // lands in bucket 6.
    return whashstr(name, 20) & (IDENT_HASH_SIZE - 1);
}

void init_entry(ident_hash_elem_t *ihe, const char *name) {
    // Just the pointer is stored, so the text must live as long as the entry.
    ihe->name = name;
    ihe->token = 0;
    ihe->sem_value = 0;
    ihe->next = nullptr;
    ihe->next_dirty = nullptr;
    // -1 stands for "no such definition", since 0 is a valid index.
    ihe->dn = {-1, -1, -1, -1, -1, -1};
    ihe->on_dirty_list = false;
}

ident_hash_elem_t *quick_alloc_ident_entry() {
    // The count is 0 at the start and again after a cleanup, so both lead to a fresh block. The
    // entry returned is uninitialised; the caller runs init_entry on it.
    if (num_free == 0) {
        auto *blk = static_cast<ident_block_t *>(xalloc(sizeof(ident_block_t)));
        blk->next = ihe_list;
        ihe_list = blk;
        num_free = IDENT_BLOCK_ENTRIES;
    }
    return &ihe_list->entries[--num_free];
}

const char *copy_name(const char *name) {
    size_t len = strlen(name) + 1;
    // A name is never split: at index 4090 an 8-byte name would end at 4098, past 4096, so a new
    // block opens and the rest of the old one stays unused. Longer names get a block of their own
    // size. Blocks do not move, so earlier names keep their addresses.
    if (!lnamebuf || lb_index + len > lnamebuf->size) {
        size_t size = len > NAME_BLOCK_SIZE ? len : NAME_BLOCK_SIZE;
        auto *blk = static_cast<name_block_t *>(xalloc(sizeof(name_block_t) + size));
        blk->next = lnamebuf;
        blk->size = size;
        lnamebuf = blk;
        lb_index = 0;
    }
    char *p = lnamebuf->text + lb_index;
    memcpy(p, name, len);
    lb_index += len;
    return p;
}

// The first entry of that name in the bucket's circle, or null.
ident_hash_elem_t *find_in_bucket(int b, const char *name) {
    // The walk may begin anywhere, as it ends on returning to its start; this relies on the circle
    // being closed.
    ident_hash_elem_t *start = ident_hash_table[b];
    if (!start) return nullptr;
    ident_hash_elem_t *p = start;
    do {
        if (strcmp(p->name, name) == 0) return p;
        p = p->next;
    } while (p != start);
    return nullptr;
}

// Links a permanent entry directly after the bucket's permanent head, or
// makes it the bucket's first permanent entry.
void link_permanent(int b, ident_hash_elem_t *ihe) {
    ident_hash_elem_t *head = ident_hash_head[b];
    if (head) {
        ihe->next = head->next;
        head->next = ihe;
        // The tail moves only when the head was the sole permanent entry. Adding B to A gives A, B
        // with tail B; adding C then gives A, C, B, and the tail stays B. Temporary entries remain
        // behind the tail.
        if (ident_hash_tail[b] == head) ident_hash_tail[b] = ihe;
        return;
    }
    ident_hash_elem_t *cur = ident_hash_table[b];
    if (cur) {
        // Only temporary entries so far (a name entered during a compile):
        // join their circle; the end of the compile cuts them away.
        ihe->next = cur->next;
        cur->next = ihe;
    } else {
        ihe->next = ihe;
        ident_hash_table[b] = ihe;
    }
    // A first permanent entry is both ends of the run.
    ident_hash_head[b] = ident_hash_tail[b] = ihe;
}

} // namespace

ident_hash_elem_t *lookup_ident(const char *name) {
    int b = ident_bucket(name);
    ident_hash_elem_t *p = find_in_bucket(b, name);
    if (!p) return nullptr;
    // An entry may exist without a current meaning and then counts as not found. Reserved words
    // need the flag test because many of them, such as "while", have a sem_value of 0.
    if ((p->token & IDENT_RESERVED) || p->sem_value > 0) {
        ident_hash_table[b] = p; // found first next time
        return p;
    }
    return nullptr;
}

ident_hash_elem_t *find_or_add_ident(const char *name, int flags) {
    int b = ident_bucket(name);
    ident_hash_elem_t *p = find_in_bucket(b, name);
    if (p) {
        ident_hash_table[b] = p;
        // Flagged entries outlive the compile, so one about to get its first global, function or
        // class number is put on the dirty list. Callers must therefore ask before setting that
        // number. The on_dirty_list test prevents a second linking, which would corrupt the chain.
        if ((flags & IDENT_ADD_GLOBAL) && (p->token & IDENT_FLAG_BITS) && !p->on_dirty_list &&
            p->dn.global_num == -1 && p->dn.function_num == -1 && p->dn.class_num == -1) {
            p->next_dirty = ident_dirty_list;
            p->on_dirty_list = true;
            ident_dirty_list = p;
        }
        return p;
    }
    p = quick_alloc_ident_entry();
    // Without IDENT_ADD_COPY the caller's own text is used and has to last until the entry is
    // released.
    init_entry(p, (flags & IDENT_ADD_COPY) ? copy_name(name) : name);
    // Inserting directly behind the tail keeps the permanent run unbroken. Placed within the run,
    // the entry would escape the cut at the end of the compile and point into a freed block.
    if (ident_hash_tail[b]) {
        p->next = ident_hash_tail[b]->next;
        ident_hash_tail[b]->next = p;
    } else if (ident_hash_table[b]) {
        p->next = ident_hash_table[b]->next;
        ident_hash_table[b]->next = p;
    } else {
        p->next = p;
        ident_hash_table[b] = p;
    }
    return p;
}

ident_hash_elem_t *find_or_add_perm_ident(const char *name) {
    int b = ident_bucket(name);
    if (ident_hash_elem_t *p = find_in_bucket(b, name)) return p;
    // Allocated singly, not from a block, so that free_unused_identifiers leaves it alone. The
    // name is not copied and must last as long as the entry.
    auto *p = static_cast<ident_hash_elem_t *>(xalloc(sizeof(ident_hash_elem_t)));
    init_entry(p, name);
    link_permanent(b, p);
    return p;
}

void free_unused_identifiers() {
    for (ident_hash_elem_t *p = ident_dirty_list; p;) {
        ident_hash_elem_t *next = p->next_dirty;
        // Each definition taken back also takes one from sem_value, which counts the meanings of a
        // name. An efun's name that also named a function goes from 2 to 1 and is still found as
        // an efun; efun_num is not touched.
        if (p->dn.function_num != -1) {
            p->dn.function_num = -1;
            p->sem_value--;
        }
        if (p->dn.global_num != -1) {
            p->dn.global_num = -1;
            p->sem_value--;
        }
        if (p->dn.class_num != -1) {
            p->dn.class_num = -1;
            p->sem_value--;
        }
        p->next_dirty = nullptr;
        // Cleared so that the next compile can put the entry on the list again.
        p->on_dirty_list = false;
        p = next;
    }
    ident_dirty_list = nullptr;

    for (int b = 0; b < IDENT_HASH_SIZE; b++) {
        // The search start may be a temporary entry, so it goes back to the head, or to null for a
        // bucket without permanent entries. Closing the circle at the tail then drops everything
        // behind it. Both must happen before the blocks are freed.
        ident_hash_table[b] = ident_hash_head[b];
        if (ident_hash_tail[b]) ident_hash_tail[b]->next = ident_hash_head[b];
    }
    while (ihe_list) {
        ident_block_t *next = ihe_list->next;
        xfree(ihe_list);
        ihe_list = next;
    }
    // The block list is empty now, so a count left above 0 would make the next allocation index
    // into a null block.
    num_free = 0;
    while (lnamebuf) {
        name_block_t *next = lnamebuf->next;
        xfree(lnamebuf);
        lnamebuf = next;
    }
    lb_index = NAME_BLOCK_SIZE;
}

void init_identifiers() {
    if (ident_hash_table) return; // built once
    init_instrs();
    // Zeroed memory makes the buckets start out empty, with null start, head and tail.
    ident_hash_table =
        static_cast<ident_hash_elem_t **>(xcalloc(IDENT_HASH_SIZE, sizeof(ident_hash_elem_t *)));
    ident_hash_head =
        static_cast<ident_hash_elem_t **>(xcalloc(IDENT_HASH_SIZE, sizeof(ident_hash_elem_t *)));
    ident_hash_tail =
        static_cast<ident_hash_elem_t **>(xcalloc(IDENT_HASH_SIZE, sizeof(ident_hash_elem_t *)));

    // Reserved words get entries of their own (never freed).
    for (const resword_t &rw : reswords) {
        auto *p = static_cast<ident_hash_elem_t *>(xalloc(sizeof(ident_hash_elem_t)));
        init_entry(p, rw.word);
        p->token = IDENT_RESERVED | rw.token;
        // For a reserved word this is a type or modifier value from the table, not a count of
        // meanings.
        p->sem_value = rw.sem_value;
        link_permanent(ident_bucket(rw.word), p);
    }

    // Efun names; hidden efuns ("_name") are not entered but remembered in
    // the compiler's index globals.
    for (int i = 0; i < NUM_PREDEFS; i++) {
        const keyword_t &row = predefs[i];
        // Hidden efuns take no entry, so source text cannot find them here by name; those not
        // compared below are passed over.
        if (row.word[0] == '_') {
            const char *name = visible_efun_name(row.word);
            if (strcmp(name, "call_other") == 0)
                arrow_efun = i;
            else if (strcmp(name, "evaluate") == 0)
                evaluate_efun = i;
            else if (strcmp(name, "this_object") == 0)
                this_efun = i;
            else if (strcmp(name, "to_int") == 0)
                to_int_efun = i;
            else if (strcmp(name, "to_float") == 0)
                to_float_efun = i;
            else if (strcmp(name, "new") == 0)
                new_efun = i;
            continue;
        }
        // The name may already have an entry, so the flag is or-ed in and the count raised instead
        // of being overwritten. A count above 0 is also what lets lookup_ident return the efun.
        ident_hash_elem_t *p = find_or_add_perm_ident(row.word);
        p->token |= IDENT_EFUN;
        p->sem_value++;
        p->dn.efun_num = static_cast<int16_t>(i);
    }
}
