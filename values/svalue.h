// The tagged value that every script datum is, its type codes and subtypes,
// and the copy/release contract that every container and efun follows.
#pragma once

#include <cstdint>

struct array_s;
struct mapping_s;
struct buffer_s;
struct funptr_s;
struct object_s;
struct ref_s;
struct program_s;
struct svalue_s;
typedef struct array_s array_t;
typedef struct mapping_s mapping_t;
typedef struct buffer_s buffer_t;
typedef struct funptr_s funptr_t;
typedef struct object_s object_t;
typedef struct ref_s ref_t;
typedef struct program_s program_t;
typedef struct svalue_s svalue_t;

// Type codes: exactly one bit per value (T_FREED may stand beside one real bit
// for a local moved away by transfer_local).
constexpr int T_INVALID = 0x0;
constexpr int T_LVALUE = 0x1;
constexpr int T_NUMBER = 0x2;
constexpr int T_STRING = 0x4;
constexpr int T_ARRAY = 0x8;
constexpr int T_OBJECT = 0x10;
constexpr int T_MAPPING = 0x20;
constexpr int T_FUNCTION = 0x40;
constexpr int T_REAL = 0x80;
constexpr int T_BUFFER = 0x100;
constexpr int T_CLASS = 0x200;
constexpr int T_LVALUE_BYTE = 0x400;
constexpr int T_LVALUE_RANGE = 0x800;
constexpr int T_ERROR_HANDLER = 0x1000;
constexpr int T_FREED = 0x2000;
constexpr int T_REF = 0x4000;

constexpr int T_ANY = 0x43fe;   // every script-visible type, T_REF included
constexpr int T_REFED = 0x4378; // kinds whose block starts with a refed_t

// String subtypes.
constexpr int STRING_COUNTED = 0x1; // a counted header precedes the text
constexpr int STRING_HASHED = 0x2;  // the text is in the shared-string table
constexpr int STRING_CONSTANT = 0;
constexpr int STRING_MALLOC = STRING_COUNTED;
constexpr int STRING_SHARED = STRING_COUNTED | STRING_HASHED;

// Number subtype of the undefined zero.
constexpr int NUMBER_UNDEFINED = 4;

// Byte lvalue subtypes.
constexpr int LVALUE_BYTE_STRING = 0;
constexpr int LVALUE_BYTE_BUFFER = 1;

typedef void (*error_handler_t)(void);

// Every reference-counted block begins with this count. Counts are 32 bits:
// a 16-bit count would wrap under script control and free live blocks.
struct refed_t {
    uint32_t ref;
};

union u_t {
    const char *string;
    int32_t number;
    float real;
    refed_t *refed;
    buffer_t *buf;
    object_t *ob;
    array_t *arr;
    mapping_t *map;
    funptr_t *fp;
    svalue_t *lvalue;
    ref_t *ref;
    unsigned char *lvalue_byte;
    error_handler_t error_handler;
};

// 16 bytes on x86_64. `extra` is padding that loop cursors may use for a
// full-width count; nothing else reads it, and values never compare it.
struct svalue_s {
    int16_t type;
    int16_t subtype;
    uint32_t extra;
    union u_t u;
};

// The fixed values, filled once at start-up.
extern svalue_t const0;
extern svalue_t const1;
extern svalue_t const0u;
void init_constant_values();

// Copying and releasing (ownership: every slot holding a counted value owns
// exactly one reference). A released slot is marked T_FREED with the tag of
// the releasing caller; releasing it again is fatal.
void assign_svalue_no_free(svalue_t *to, const svalue_t *from);
void assign_svalue(svalue_t *dest, const svalue_t *v);
void int_free_svalue(svalue_t *v, const char *tag);
// The same, with the values that own nothing handled in line.
inline void free_svalue(svalue_t *v, const char *tag) {
    if (v->type & (T_STRING | T_REFED | T_ERROR_HANDLER | T_FREED)) {
        int_free_svalue(v, tag);
    } else {
        v->type = T_FREED;
        v->u.string = tag;
    }
}
void free_some_svalues(svalue_t *v, int num);
void check_for_destr(array_t *v);

// Releasing containers without recursion on the C stack: a script can nest
// arrays, mappings, classes and function pointers as deep as it likes. The
// dealloc functions of those blocks hand their one-level release to
// release_block_later: outside any release it runs at once, and so does
// every block queued while it runs; inside one the block is queued. So the
// outermost release returns when everything below it is freed.
void release_block_later(void (*release)(void *), void *block);

// Name of a type code: "int", "string", ... or "*invalid*" and kin.
const char *type_name(int c);

// A new malloced counted string "/" + str ("<function>" is copied as is).
char *add_slash(const char *str);
