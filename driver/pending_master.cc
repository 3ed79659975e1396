// stand-in until the master and simul_efun objects are built: master applies
// are looked up by name in master_ob on every call, and the simul_efun table
// is empty.
#include "driver/object.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "interpreter/pending.h"
#include "interpreter/value_stack.h"

// Calls functions in the master object by number, turning the number into a name through a fixed
// table. Both apply functions drop the arguments and answer with the pointer value -1 when there
// is no master. Being weak, the definitions give way to ordinary ones at link time.
#define WEAK __attribute__((weak))

namespace {

// The position is the apply number, so inserting or reordering a name shifts the meaning of later
// numbers.
const char *const apply_names[] = {
    "author_file",
    "compile_object",
    "connect",
    "crash",
    "creator_file",
    "domain_file",
    "epilog",
    "error_handler",
    "get_bb_uid",
    "get_save_file_name",
    "get_root_uid",
    "log_error",
    "make_path_absolute",
    "flag",
    "object_name",
    "parser_error_message",
    "preload",
    "privs_file",
    "retrieve_ed_setup",
    "save_ed_setup",
    "slow_shutdown",
    "parse_command_users",
    "valid_asm",
    "valid_bind",
    "valid_compile_to_c",
    "valid_database",
    "valid_hide",
    "valid_link",
    "parse_command_prepos_list",
    "valid_object",
    "valid_override",
    "parse_command_all_word",
    "parse_command_prepos_list",
    "valid_read",
    "valid_save_binary",
    "valid_seteuid",
    "valid_shadow",
    "valid_socket",
    "valid_write",
    "parse_get_first_inventory",
    "parse_get_next_inventory",
    "parse_get_environment",
};
static_assert(sizeof apply_names / sizeof apply_names[0] == 42);

} // namespace

WEAK function_lookup_info_t *simuls;
WEAK int num_simul_efun;

// Callers must tell -1 (no master) and null (no such function) from a real result before
// dereferencing it.
WEAK svalue_t *apply_master_ob(int fun, int num_arg) {
    if (!master_ob) {
        pop_n_elems(num_arg);
        return reinterpret_cast<svalue_t *>(-1);
    }
    int index, runtime_index;
    if (fun < 0 || fun >= 42 ||
        !find_function_by_name(master_ob, apply_names[fun], &index, &runtime_index)) {
        // The arguments are popped on this path too, so the stack is balanced whether or not the
        // call happens.
        pop_n_elems(num_arg);
        return nullptr;
    }
    call_direct(master_ob, runtime_index, ORIGIN_DRIVER, num_arg);
    // The previous result is released before its slot is overwritten; the new one moves off the
    // stack, so its reference passes to the slot.
    free_svalue(&apply_ret_value, "apply_master_ob");
    apply_ret_value = *sp--;
    return &apply_ret_value;
}

WEAK svalue_t *safe_apply_master_ob(int fun, int num_arg) {
    if (!master_ob) {
        pop_n_elems(num_arg);
        return reinterpret_cast<svalue_t *>(-1);
    }
    return safe_apply(apply_names[fun], master_ob, num_arg, ORIGIN_DRIVER);
}
