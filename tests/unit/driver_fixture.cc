// The shared fixture's start-up and fresh state (see driver_fixture.h).
#include "tests/unit/driver_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/config.h"
#include "base/errors.h"
#include "base/xalloc.h"
#include "compiler/compile_state.h"
#include "compiler/efun_table.h"
#include "compiler/ident_table.h"
#include "compiler/parse_tree.h"
#include "compiler/preprocessor.h"
#include "compiler/scratchpad.h"
#include "compiler/symbols.h"
#include "driver/backend.h"
#include "driver/command_giver.h"
#include "driver/destruct.h"
#include "driver/error_report.h"
#include "driver/load_object.h"
#include "driver/master.h"
#include "driver/object_table.h"
#include "driver/shutdown.h"
#include "driver/signals.h"
#include "driver/startup.h"
#include "efuns/regexp.h"
#include "interpreter/apply.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/lvalue.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/svalue.h"
#include "values/value_stack.h"

namespace driver_test {

void set_config_str(int slot, const char *text) {
    xfree(config_str[slot]);
    config_str[slot] = nullptr;
    if (text) {
        size_t n = strlen(text) + 1;
        config_str[slot] = static_cast<char *>(xalloc(n));
        memcpy(config_str[slot], text, n);
    }
}

void set_config_int(int slot, int32_t value) {
    config_int[slot - BASE_CONFIG_INT] = value;
}

namespace {

// Every slot empty, then the sizes and limits of the test configuration and
// their working copies.
void test_configuration() {
    config_init();
    set_config_int(CFG_HASH_TABLE_SIZE, TEST_HASH_TABLE_SIZE);
    set_config_int(CFG_OBJECT_TABLE_SIZE, TEST_OBJECT_TABLE_SIZE);
    set_config_int(CFG_MAX_ARRAY_SIZE, TEST_MAX_ARRAY_SIZE);
    set_config_int(CFG_MAX_BUFFER_SIZE, TEST_MAX_BUFFER_SIZE);
    set_config_int(CFG_MAX_MAPPING_SIZE, TEST_MAX_MAPPING_SIZE);
    set_config_int(CFG_MAX_STRING_LENGTH, TEST_MAX_STRING_LENGTH);
    max_array_size = TEST_MAX_ARRAY_SIZE;
    max_buffer_size = TEST_MAX_BUFFER_SIZE;
    max_string_length = TEST_MAX_STRING_LENGTH;
    time_to_clean_up = time_to_swap = reserved_size = 0;
}

} // namespace

void add_test_predefines(vyn_predef_t *flags) {
    set_config_str(CFG_NAME, "Test Mud");
    external_port[0].port = 4242;
    vyn_predefs = flags;
    add_predefines();
    set_config_str(CFG_NAME, nullptr);
    external_port[0].port = 0;
    vyn_predefs = nullptr;
}

void start_driver_once() {
    // The -D flags of every test compile.
    static char flag_plain[] = "TEST_FLAG";
    static char flag_value[] = "TEST_VALUE=some text";
    static vyn_predef_t value = {flag_value, nullptr};
    static vyn_predef_t plain = {flag_plain, &value};

    static bool started = false;
    if (started) return;
    started = true;
    test_configuration();
    init_strings();
    init_constant_values();
    init_instrs();
    init_identifiers();
    init_locals();
    reset_machine(1);
    add_test_predefines(&plain);
    static char dirs[] = "/inc:sys/include";
    set_inc_list(dirs);
}

void fresh_driver_state() {
    start_driver_once();

    // Configuration. A test that resized the string table gets the test
    // size back (the strings in it are rehashed, not lost).
    test_configuration();
    init_strings();
    init_constant_values();

    // The machine: empty stacks, a full budget, no frames, contexts or
    // errors. (The efun table is left alone: a fixture's own table is made
    // with the fixture, before this runs, and puts the real one back.)
    reset_machine(1);
    current_error_context = nullptr;
    free_svalue(&catch_value, "fresh state");
    catch_value = const0;
    free_svalue(&apply_ret_value, "fresh state");
    apply_ret_value = const0;
    max_cost = eval_cost = TEST_MAX_COST;
    max_eval_error = too_deep_error = 0;
    num_error = num_mudlib_error = 0;
    Orvex_is_being_shut_down = 0;
    error_text[0] = '\0';
    num_varargs = st_num_arg = 0;
    tracedepth = 0;
    profile_timing = false;
    current_object = previous_ob = nullptr;
    current_prog = nullptr;
    pc = nullptr;
    fp = nullptr;
    function_index_offset = variable_index_offset = 0;
    caller_type = call_origin = 0;
    clear_apply_cache();
    clear_trace_ring();

    // Objects: none alive, none destructed, an empty name table, no master,
    // no simul_efun object, no command giver, no heart beats.
    obj_list = obj_list_destruct = obj_list_dangling = nullptr;
    tot_dangling_object = 0;
    restrict_destruct = nullptr;
    init_otable();
    master_ob = simul_efun_ob = nullptr;
    command_giver = current_interactive = nullptr;
    cgsp = 0;
    clone_counter = 0;
    num_objects_this_thread = 0;
    num_hb_objs = num_hb_to_do = heart_beat_index = 0;
    current_heart_beat = nullptr;
    heart_beat_flag = 0;
    t_flag = comp_flag = e_flag = no_ip_demon = 0;
    for (port_def_t &port : external_port)
        port = port_def_t{};
    for (volatile sig_atomic_t *pending :
         {&pending_sigusr1, &pending_sigterm, &pending_sigint, &pending_sighup})
        *pending = 0;

    // No regular expression is being matched.
    regexp_user = 0;
    regexp_error = nullptr;

    // The compiler between compiles: no work areas (a test that lexed
    // includes leaves the ones they made).
    for (mem_block_t &mb : mem_block) {
        xfree(mb.block);
        mb = {};
    }
    num_parse_error = 0;
    pragmas = 0;
    exact_types = 0;
    current_line = 1;
    current_line_base = current_line_saved = 0;
    comp_def_index_map = nullptr;
    reset_prog_strings();
    scratch_destroy();
    release_tree();
}

void MudlibTest::SetUp() {
    DriverTest::SetUp();
    char tmpl[] = "/tmp/orvex_mudlib_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
}

void MudlibTest::TearDown() {
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
}

void MudlibTest::write_file(const std::string &path, const std::string &text) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace driver_test
