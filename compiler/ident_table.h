// The identifier table: every name the compiler knows (reserved words, efun
// and simul_efun names, and the names the current compile gave a meaning).
#pragma once

#include <cstdint>

// Flags in ident_hash_elem_t::token; a reserved word keeps its grammar token
// in the low 12 bits.
constexpr uint16_t IDENT_RESERVED = 0x8000;
constexpr uint16_t IDENT_EFUN = 0x4000;
constexpr uint16_t IDENT_SIMUL_EFUN = 0x2000;
constexpr uint16_t IDENT_PERMANENT = 0x1000;
constexpr uint16_t IDENT_TOKEN_MASK = 0x0fff;
constexpr uint16_t IDENT_FLAG_BITS =
    IDENT_RESERVED | IDENT_EFUN | IDENT_SIMUL_EFUN | IDENT_PERMANENT;

// Flags of find_or_add_ident.
constexpr int IDENT_ADD_GLOBAL = 1; // the name is about to get a file-scope meaning
constexpr int IDENT_ADD_COPY = 2;   // copy the name instead of keeping the pointer

// The meanings of one name; -1 where the name has no such meaning.
struct defined_name_t {
    int16_t local_num;
    int16_t global_num;
    int16_t efun_num;     // row of predefs
    int16_t function_num; // function-definition record of the compile
    int16_t simul_num;
    int16_t class_num;
};

struct ident_hash_elem_s {
    const char *name;
    uint16_t token;
    uint16_t sem_value;      // number of meanings the name has now
    ident_hash_elem_s *next; // circular chain of the bucket
    ident_hash_elem_s *next_dirty;
    defined_name_t dn;
    bool on_dirty_list; // guards against linking an entry twice
};
typedef struct ident_hash_elem_s ident_hash_elem_t;

constexpr int IDENT_HASH_SIZE = 1024;

extern ident_hash_elem_t **ident_hash_table; // current entry point of each bucket
extern ident_hash_elem_t **ident_hash_head;  // first permanent entry
extern ident_hash_elem_t **ident_hash_tail;  // last permanent entry
extern ident_hash_elem_t *ident_dirty_list;

// One row of the reserved-word table: the word, its grammar token and the
// value handed to the grammar with it.
struct resword_t {
    const char *word;
    uint16_t token;
    uint16_t sem_value;
};
constexpr int NUM_RESERVED_WORDS = 40;
extern const resword_t reswords[NUM_RESERVED_WORDS];

void init_identifiers();
ident_hash_elem_t *lookup_ident(const char *name);
ident_hash_elem_t *find_or_add_ident(const char *name, int flags);
ident_hash_elem_t *find_or_add_perm_ident(const char *name);
void free_unused_identifiers();
