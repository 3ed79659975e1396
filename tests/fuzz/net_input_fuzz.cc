// Fuzz target for what users send: the telnet reader (negotiation,
// subnegotiations, line editing), the input buffer and the command
// scheduler, the ascii line cutter, binary reads and MUD framing with the
// save-syntax reader. The first byte picks the port kind and the starting
// mode; the rest arrives over a real socket in pieces whose sizes the
// input also decides. The user object's applies close the connection now
// and then, so the paths that must notice a record gone are taken too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "base/config.h"
#include "compiler/compile.h"
#include "compiler/efun_table.h"
#include "compiler/ident_table.h"
#include "compiler/program.h"
#include "compiler/symbols.h"
#include "driver/command_giver.h"
#include "driver/interactive.h"
#include "driver/startup.h"
#include "driver/object_table.h"
#include "interpreter/apply.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "net/connection.h"
#include "net/input_buffer.h"
#include "net/user_input.h"
#include "net/user_table.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

const char user_source[] = R"(
int calls;
int close_now(int how) {
    calls++;
    if (calls % how == 0)
        remove_interactive(this_object());
    return 1;
}
int wave(string arg) { return calls % 2; }
void create() { add_action("wave", "w", 1); }
// Every other line goes on to the command verbs.
mixed process_input(mixed line) { return close_now(13) && calls % 2; }
void window_size(int w, int h) { close_now(5); }
void terminal_type(string t) { close_now(3); }
void telnet_suboption(string s) { close_now(7); }
void catch_tell(string s) { receive(s); }
)";

object_t *user;

// Runs body under an error context, as the main loop does.
template <class F> void protected_run(F &&body) {
    error_context_t econ;
    if (!save_context(&econ)) abort();
    try {
        body();
    } catch (const error_unwind &) {
        restore_context(&econ);
    }
    pop_context(&econ);
}

void start_driver() {
    config_int[CFG_HASH_TABLE_SIZE - BASE_CONFIG_INT] = 1024;
    config_int[CFG_OBJECT_TABLE_SIZE - BASE_CONFIG_INT] = 64;
    config_int[CFG_MAX_MAPPING_SIZE - BASE_CONFIG_INT] = 1000;
    max_array_size = 1000;
    max_buffer_size = 100000;
    max_string_length = 100000;
    init_strings();
    init_constant_values();
    init_identifiers();
    init_locals();
    init_instrs();
    init_otable();
    reset_machine(1);

    // The user object's program, compiled from a file in a scratch
    // directory that is gone again before the first run.
    char dir[] = "/tmp/orvex_fuzz_XXXXXX";
    int home = open(".", O_RDONLY | O_DIRECTORY);
    if (!mkdtemp(dir) || chdir(dir) != 0) abort();
    FILE *f = fopen("user.c", "w");
    fputs(user_source, f);
    fclose(f);
    int fd = open("user.c", O_RDONLY);
    char name[] = "user.c";
    program_t *prog = compile_file(fd, name);
    close(fd);
    unlink("user.c");
    if (fchdir(home) != 0) abort();
    close(home);
    rmdir(dir);
    if (!prog) abort();
    user = get_empty_object(static_cast<int>(prog->num_variables_total), "user");
    user->prog = prog;
    reference_prog(prog, "fuzz");
    user->next_all = obj_list;
    obj_list = user;
    enter_object_hash(user);
    max_cost = 100000;
    eval_cost = max_cost;
    set_default_fail_message();
    protected_run([] {
        call___INIT(user);
        // create with the user as command giver: its action is offered to itself.
        save_command_giver(user);
        apply("create", user, 0, ORIGIN_DRIVER);
        restore_command_giver();
    });
}

// Drains what the driver sent, so that its socket never fills.
void drain(int peer) {
    char buf[8192];
    while (recv(peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        start_driver();
        started = true;
    }
    if (size < 2) return 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    int kind = 1 + (data[0] & 3);
    interactive_t *ip = new_user_record(user, sv[0], kind);
    ip->iflags |= I_HAS_PROCESS_INPUT | I_HAS_WRITE_PROMPT;
    if (data[0] & 4) ip->iflags |= I_SINGLE_CHAR;
    if (data[0] & 8) ip->iflags |= I_USING_LINEMODE;
    // Pieces of 1 to 64 bytes; the sizes come from the second byte on.
    size_t at = 2, piece = 1 + (data[1] & 63);
    while (user->interactive() == ip) {
        eval_cost = max_cost;
        if (at < size) {
            size_t n = size - at < piece ? size - at : piece;
            ssize_t sent = send(sv[1], data + at, n, MSG_DONTWAIT);
            if (sent > 0) {
                piece = 1 + (data[at] & 63);
                at += static_cast<size_t>(sent);
            }
        }
        bool waiting = ip->iflags & I_CMD_IN_BUF;
        if (!waiting) protected_run([ip] { get_user_data(ip); });
        if (user->interactive() != ip) break;
        protected_run([] {
            while (process_user_command()) {
            }
        });
        drain(sv[1]);
        if (user->interactive() != ip) break;
        // Done when all is sent, read and taken.
        char probe;
        if (at >= size && !(ip->iflags & I_CMD_IN_BUF) &&
            recv(ip->fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
            break;
    }
    if (user->interactive() == ip) protected_run([] { remove_interactive(user, 1); });
    close(sv[1]);
    // An efun may have left values in the static result slot.
    free_svalue(&apply_ret_value, "fuzz");
    apply_ret_value = const0;
    return 0;
}
