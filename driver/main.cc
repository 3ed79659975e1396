// The driver process entry: start-up in its fixed order, then the main loop.
//   orvex [flags] <configuration file> [flags]
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "compiler/ident_table.h"
#include "compiler/preprocessor.h"
#include "compiler/symbols.h"
#include "driver/backend.h"
#include "base/config.h"
#include "base/debug_log.h"
#include "driver/object_table.h"
#include "base/clock.h"
#include "base/random.h"
#include "compiler/binaries.h"
#include "driver/upcalls.h"
#include "driver/signals.h"
#include "driver/startup.h"
#include "base/xalloc.h"
#include "interpreter/error_context.h"
#include "values/stralloc.h"
#include "values/svalue.h"

int main(int argc, char **argv) {
    // Before any descriptor of the driver's own can take number 6.
    probe_inherited_fd6();
    // The environment's locale, but numbers always in the "C" form: save
    // files and "%f" must read back the same everywhere.
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");
    ignore_sigpipe();
    tzset();
    boot_time = time(nullptr);
    init_constant_values();

    seed_random(static_cast<long>(boot_time));
    current_time = boot_time;

    char *config_file = find_config_file_argument(argc, argv);
    if (!config_file) usage_exit();
    set_defaults(config_file);

    printf("Initializing internal tables....\n");
    fflush(stdout);
    init_strings();
    init_otable();
    init_identifiers();
    init_locals();

    copy_config_values();
    set_inc_list(config_str[CFG_INCLUDE_DIRECTORIES]);

    if (reserved_size > 0) allocate_reserve(static_cast<size_t>(reserved_size));

    init_consts();

    reset_machine(1);

    if (!first_flag_pass(argc, argv)) change_into_mudlib();

    start_debug_log();
    log_startup_banner();

    init_binaries(argc, argv);
    init_vyn_to_c();
    add_predefines();

    if (!no_ip_demon && *CONFIG_STR(CFG_ADDRESS_SERVER_IP))
        init_addr_server(config_str[CFG_ADDRESS_SERVER_IP], CONFIG_INT(CFG_ADDRESS_SERVER_PORT));

    load_simul_efun_and_master();

    second_flag_pass(argc, argv);

    set_default_fail_message();

    preload_objects(e_flag);

    install_signal_handlers();

    backend();
}
