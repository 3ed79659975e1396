// Start-up state and the steps of the start-up sequence: command-line flag
// passes, the mudlib directory, the banner and the loading of the simul_efun
// and master objects.
#include "driver/startup.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "base/config.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "base/version.h"
#include "compiler/preprocessor.h"
#include "driver/master.h"
#include "driver/protected_call.h"
#include "interpreter/upcalls.h"
#include "base/xalloc.h"
#include "values/array.h"
#include "values/buffer.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/svalue.h"
#include "values/value_stack.h"

// Turns the configuration and the command line into the driver's working state and loads the two
// objects the driver depends on. The arguments are walked twice: one pass takes the flags that
// need no master, the other calls into the master and so must follow load_simul_efun_and_master.
// copy_config_values has to run before the first pass, or it would overwrite the mud_lib a -m flag
// set, and before the load, which takes its budget from max_cost. Steps that cannot go on print a
// message and exit with EXIT_STARTUP_ERROR.
int64_t boot_time;
int t_flag;
int comp_flag;
int e_flag;
int no_ip_demon;
char *mud_lib;
char *default_fail_message;
double consts[NUM_CONSTS];

namespace {

char *copy_string(const char *s) {
    size_t n = strlen(s) + 1;
    return static_cast<char *>(memcpy(xalloc(n), s, n));
}

[[noreturn]] void bad_mudlib_directory(const char *dir) {
    fprintf(stderr, "Bad mudlib directory: %s\n", dir);
    exit(EXIT_STARTUP_ERROR);
}

// The number of a -p flag: a whole decimal port number.
bool parse_port(const char *text, int &port) {
    char *end;
    errno = 0;
    long n = strtol(text, &end, 10);
    // "4000" passes; an empty text (nothing converted), "80x" (stops at the x), an overflow
    // (errno) and 65536 are refused, and port then keeps its old value. 0 is accepted.
    if (end == text || *end || errno || n < 0 || n > 65535) return false;
    port = static_cast<int>(n);
    return true;
}

void call_master_flag(char *text) {
    // Only an error raised during the apply ends the start-up; what the master returns is not
    // looked at.
    bool ok = run_protected([text] {
        push_constant_string(text);
        apply_master_ob(APPLY_FLAG, 1);
    });
    if (!ok) {
        debug_message("Error while calling master::flag(\"%s\"), aborting ...\n", text);
        exit(EXIT_STARTUP_ERROR);
    }
}

} // namespace

char *find_config_file_argument(int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        if (argv[i][0] != '-') return argv[i];
    return nullptr;
}

void usage_exit() {
    char version[80];
    get_version(version);
    fprintf(stderr, "%s for %s.\n", version, ORVEX_ARCH);
    fprintf(stderr, "You must specify the configuration filename as an argument.\n");
    exit(EXIT_STARTUP_ERROR);
}

void copy_config_values() {
    time_to_clean_up = CONFIG_INT(CFG_TIME_TO_CLEAN_UP);
    time_to_swap = CONFIG_INT(CFG_TIME_TO_SWAP);
    max_cost = CONFIG_INT(CFG_MAX_EVALUATION_COST);
    reserved_size = CONFIG_INT(CFG_RESERVED_SIZE);
    max_array_size = CONFIG_INT(CFG_MAX_ARRAY_SIZE);
    max_buffer_size = CONFIG_INT(CFG_MAX_BUFFER_SIZE);
    max_string_length = CONFIG_INT(CFG_MAX_STRING_LENGTH);
    // This shares the configuration's own string, whereas -m installs an allocated copy.
    mud_lib = config_str[CFG_MUDLIB_DIRECTORY];
}

void init_consts() {
    // The divisor must stay a double: in integers -i / 900 would be 0 for every i here and each
    // factor 1. As it is, consts[0] is 1 and consts[4] about 0.9956.
    for (int i = 0; i < NUM_CONSTS; i++)
        consts[i] = exp(-i / 900.0);
}

bool first_flag_pass(int argc, char **argv) {
    bool changed_directory = false;
    for (int i = 1; i < argc; i++) {
        char *arg = argv[i];
        if (arg[0] != '-') continue;
        switch (arg[1]) {
        case 'D': {
            if (!arg[2]) {
                fprintf(stderr, "Illegal flag syntax: %s\n", arg);
                exit(EXIT_STARTUP_ERROR);
            }
            auto *node = static_cast<vyn_predef_t *>(xalloc(sizeof(vyn_predef_t)));
            // The node points into argv instead of copying the text, and goes in at the head: -DA
            // -DB leaves B before A.
            node->flag = arg + 2;
            node->next = vyn_predefs;
            vyn_predefs = node;
            break;
        }
        case 'N':
            no_ip_demon++;
            break;
        case 'm':
            mud_lib = copy_string(arg + 2);
            // The change happens at once, so with several -m flags a relative path is taken from
            // the directory the previous one entered, and the last one stays in mud_lib.
            if (chdir(mud_lib) == -1) bad_mudlib_directory(mud_lib);
            changed_directory = true;
            break;
        default: // left for the pass after the master has loaded
            break;
        }
    }
    return changed_directory;
}

void change_into_mudlib() {
    if (chdir(mud_lib) == -1) bad_mudlib_directory(mud_lib);
}

void log_startup_banner() {
    char version[80];
    get_version(version);
    char when[64];
    time_t now = time(nullptr);
    // ctime_r ends its text with a line break, so the fallback number, used when the time cannot
    // be converted, adds one too.
    if (!ctime_r(&now, when)) snprintf(when, sizeof when, "%lld\n", static_cast<long long>(now));
    debug_message("----------------------------------------------------------------------------\n"
                  "%s (%s) starting up on %s - %s\n\n",
                  CONFIG_STR(CFG_NAME), version, ORVEX_ARCH, when);
}

void load_simul_efun_and_master() {
    // Both loads draw on this one budget; it is not refilled between them.
    eval_cost = max_cost;
    bool ok = run_protected([] {
        init_simul_efun(config_str[CFG_SIMULATED_EFUN_FILE]);
        init_master();
    });
    if (!ok) {
        debug_message("The simul_efun (%s) and master (%s) objects must be loadable.\n",
                      CONFIG_STR(CFG_SIMULATED_EFUN_FILE), CONFIG_STR(CFG_MASTER_FILE));
        exit(EXIT_STARTUP_ERROR);
    }
}

void second_flag_pass(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        char *arg = argv[i];
        if (arg[0] != '-') continue;
        // A bare "-" has the terminator as its letter and ends in the default case, although the
        // first pass lets it by.
        switch (arg[1]) {
        case 'f':
            call_master_flag(arg + 2);
            break;
        case 'e':
            e_flag++;
            break;
        case 'p':
            if (!parse_port(arg + 2, external_port[0].port)) {
                debug_message("Illegal flag syntax: %s\n", arg);
                exit(EXIT_STARTUP_ERROR);
            }
            break;
        case 'c':
            comp_flag++;
            break;
        case 't':
            t_flag++;
            break;
        case 'd':
            fprintf(stderr, "Driver must be compiled with DEBUG_MACRO on to use -d.\n");
            break;
        // The first pass has already acted on D, N and m; they are listed so that they do not
        // count as unknown flags.
        case 'D':
        case 'N':
        case 'm':
        case 'y':
            break;
        default:
            debug_message("Unknown flag: %s\n", arg);
            exit(EXIT_STARTUP_ERROR);
        }
    }
}

void set_default_fail_message() {
    const char *text = CONFIG_STR(CFG_DEFAULT_FAIL_MESSAGE);
    if (!text || !*text) {
        default_fail_message = make_shared_string("What?\n");
        return;
    }
    size_t n = strlen(text);
    // Two bytes more than the text, for the line break and the terminator: "Huh?" has n = 4 and
    // takes 6.
    char *with_newline = static_cast<char *>(xalloc(n + 2));
    memcpy(with_newline, text, n);
    with_newline[n] = '\n';
    with_newline[n + 1] = '\0';
    default_fail_message = make_shared_string(with_newline);
    xfree(with_newline);
}
