// Run-time errors and their reports, fatal errors, and shutdown.
#include "driver/errors.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "compiler/compile_state.h"
#include "compiler/program.h"
#include "driver/debug_log.h"
#include "driver/object.h"
#include "interpreter/array.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/mapping.h"
#include "interpreter/pending.h"
#include "interpreter/stralloc.h"
#include "interpreter/value_stack.h"

char error_text[ERROR_BUFFER_SIZE];
int num_error;
int num_mudlib_error;
volatile sig_atomic_t Orvex_is_being_shut_down;

// ======== Raising ========

void error(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    error_text[0] = '*';
    vsnprintf(error_text + 1, sizeof error_text - 1, fmt, args);
    va_end(args);
    error_handler(error_text);
}

void error_needs_free(char *str) {
    if (COUNTED_REF(str) != 1) fatal("FREE_MSTR used on a multiply referenced string\n");
    error_text[0] = '*';
    size_t n = strlen(str);
    if (n > sizeof error_text - 2) n = sizeof error_text - 2;
    memcpy(error_text + 1, str, n);
    error_text[n + 1] = '\0';
    free_malloc_string(str);
    error_handler(error_text);
}

// ======== Location lines ========

namespace {

void format_location(char *buf, size_t size, const char *err) {
    if (!current_object)
        snprintf(buf, size, "%sprogram: (none), object: (none), file: (none)\n", err);
    else if (!current_prog)
        snprintf(buf, size, "%sprogram: (none), object: /%s, file: (none)\n", err,
                 current_object->name);
    else
        snprintf(buf, size, "%sprogram: /%s, object: /%s, file: %s\n", err, current_prog->name,
                 current_object->name, get_line_number(pc, current_prog));
}

// The master's error_handler leaves num_mudlib_error where it found it
// however it ends: an error that the handler itself catches (an error in the
// master's object_name while it prints the trace) must not end the count of
// the call still running, or the next error reaches the master again.
void report_error_in_error_handler(const char *err) {
    debug_message("Error in error handler: ");
    debug_message_with_location(err);
    dump_trace(0);
}

struct mudlib_error_count {
    mudlib_error_count() { num_mudlib_error++; }
    ~mudlib_error_count() { num_mudlib_error--; }
    mudlib_error_count(const mudlib_error_count &) = delete;
    mudlib_error_count &operator=(const mudlib_error_count &) = delete;
};

} // namespace

void debug_message_with_location(const char *err) {
    char buf[ERROR_BUFFER_SIZE + 512];
    format_location(buf, sizeof buf, err);
    debug_message("%s", buf);
}

void add_message_with_location(const char *err) {
    if (!command_giver) return;
    char buf[ERROR_BUFFER_SIZE + 512];
    format_location(buf, sizeof buf, err);
    add_message(command_giver, buf, static_cast<int>(strlen(buf)));
}

// ======== Reporting and unwinding ========

void mudlib_error_handler(char *err, int caught) {
    if (!master_ob) {
        // Nothing would see the error mapping.
        debug_message("No error handler for error: ");
        debug_message_with_location(err);
        dump_trace(0);
        return;
    }
    // Counted while the mapping is built and the master runs, so that an
    // error inside either is reported directly instead of reaching the
    // master again.
    mudlib_error_count counting;
    mapping_t *m = allocate_mapping(6);
    push_refed_mapping(m); // released by an error while it is built
    {
        svalue_t *v = insert_in_mapping(m, "error");
        v->type = T_STRING;
        v->subtype = STRING_MALLOC;
        v->u.string = int_string_copy(err);
    }
    if (current_prog) {
        svalue_t *v = insert_in_mapping(m, "program");
        v->type = T_STRING;
        v->subtype = STRING_MALLOC;
        v->u.string = add_slash(current_prog->name);
    }
    if (current_object) {
        svalue_t *v = insert_in_mapping(m, "object");
        v->type = T_OBJECT;
        v->subtype = 0;
        v->u.ob = current_object;
        current_object->ref++;
    }
    {
        array_t *trace = get_svalue_trace();
        svalue_t *v = insert_in_mapping(m, "trace");
        v->type = T_ARRAY;
        v->subtype = 0;
        v->u.arr = trace; // the trace comes without a reference of its own
    }
    if (current_prog) {
        const char *file = nullptr;
        int line = 0;
        get_line_number_info(&file, &line);
        svalue_t *v = insert_in_mapping(m, "file");
        v->type = T_STRING;
        v->subtype = STRING_MALLOC;
        v->u.string = add_slash(file ? file : current_prog->name);
        v = insert_in_mapping(m, "line");
        *v = const0;
        v->u.number = line;
    }
    if (caught) push_number(1);
    master_result_t ret = apply_master_ob(APPLY_ERROR_HANDLER, caught ? 2 : 1);
    if (!ret.called()) {
        debug_message("No error handler for error: ");
        debug_message_with_location(err);
        dump_trace(0);
    } else if (ret.value->type == T_STRING) {
        debug_message("%s", ret.value->u.string);
    }
}

void error_handler(char *err) {
    restrict_destruct = nullptr;
    num_objects_this_thread = 0;
    // A spread that the error interrupted counted values for a call that
    // will not happen; the master's applies below must not take them.
    num_varargs = 0;

    if (current_error_context && is_catch_context(current_error_context)) {
        if (num_mudlib_error)
            report_error_in_error_handler(err);
        else if (!max_eval_error && !too_deep_error)
            mudlib_error_handler(err, 1);
        free_svalue(&catch_value, "caught error");
        catch_value.type = T_STRING;
        catch_value.subtype = STRING_MALLOC;
        catch_value.u.string = int_string_copy(err);
        throw error_unwind{};
    }

    bool runaway = max_eval_error || too_deep_error;
    // The flags are spent by the context that takes the error; with none
    // open the error ends the driver and they are left as they were.
    if (current_error_context) {
        max_eval_error = 0;
        too_deep_error = 0;
    }

    if (num_error > 0) {
        debug_message("Error '%s' while trying to print error trace -- trace suppressed.\n", err);
        throw error_unwind{};
    }

    num_error++;
    if (runaway) {
        debug_message_with_location(err + 1);
        const char *hb = dump_trace(1);
        if (hb && !find_object2(hb)) {
            char buf[1024];
            snprintf(buf, sizeof buf, "error when executing program in destroyed object /%s\n", hb);
            if (command_giver) add_message(command_giver, buf, static_cast<int>(strlen(buf)));
            debug_message("%s", buf);
        }
        if (command_giver && command_giver->interactive) add_message_with_location(err + 1);
        if (current_heart_beat) {
            object_t *hb_ob = current_heart_beat;
            set_heart_beat(hb_ob, 0);
            debug_message("Heart beat in /%s turned off.\n", hb_ob->name);
            if (hb_ob->interactive) {
                static const char msg[] = "Orvex driver tells you: You have no heart beat!\n";
                add_message(hb_ob, msg, sizeof msg - 1);
            }
            current_heart_beat = nullptr;
        }
    } else if (num_mudlib_error) {
        report_error_in_error_handler(err);
    } else {
        num_error--;
        mudlib_error_handler(err, 0);
        num_error++;
    }
    num_error--;

    // With no context open nothing catches this: the terminate handler makes
    // it the fatal error (see install_uncaught_error_handler).
    throw error_unwind{};
}

void install_uncaught_error_handler() {
    std::set_terminate([] { fatal("LONGJMP failed or no error context for error.\n"); });
}

// ======== Fatal errors ========

void fatal(const char *fmt, ...) {
    static bool in_fatal;
    if (in_fatal) {
        debug_message("Fatal error while shutting down.  Aborting.\n");
    } else {
        in_fatal = true;
        static char msg[ERROR_BUFFER_SIZE];
        va_list args;
        va_start(args, fmt);
        vsnprintf(msg, sizeof msg, fmt, args);
        va_end(args);
        debug_message("******** FATAL ERROR: %s\nOrvex driver attempting to exit gracefully.\n",
                      msg);
        if (current_file)
            debug_message("(occured during compilation of %s at line %d)\n", current_file,
                          current_line);
        if (current_object) debug_message("(current object was /%s)\n", current_object->name);
        try {
            dump_trace(1);
            num_varargs = 0; // nothing of an interrupted spread reaches crash()
            if (sp + 3 < end_of_stack) {
                // The static text outlives everything that follows; no
                // allocation here, memory may be what ran out.
                push_constant_string(msg);
                push_object(command_giver);
                push_object(current_object);
                safe_apply_master_ob(APPLY_CRASH, 3);
            }
        } catch (error_unwind &) {
            // Nothing can be recovered here; the process ends below.
        }
        debug_message("crash() in master called successfully.  Aborting.\n");
    }
    signal(SIGABRT, SIG_DFL);
    signal(SIGILL, SIG_DFL);
    abort();
}

// ======== Shutdown ========

void startshutdownOrvex() {
    Orvex_is_being_shut_down = 1;
}

namespace {

// Tells every listener in an environment (but the command giver) the text,
// each under its own error context and with a fresh budget, so that no
// catch_tell can stop the shutdown.
void shout_each_protected(const char *text) {
    std::vector<object_t *> targets;
    for (object_t *ob = obj_list; ob; ob = ob->next_all) {
        if (!(ob->flags & O_ENABLE_COMMANDS) || !ob->super || ob == command_giver) continue;
        ob->ref++;
        targets.push_back(ob);
    }
    int len = static_cast<int>(strlen(text));
    for (object_t *ob : targets) {
        if (!(ob->flags & O_DESTRUCTED)) {
            error_context_t econ;
            if (save_context(&econ)) {
                eval_cost = max_cost;
                try {
                    tell_object(ob, text, len);
                } catch (error_unwind &) {
                    restore_context(&econ);
                }
                pop_context(&econ);
            }
        }
        free_object(ob, "shutdownOrvex");
    }
}

} // namespace

void shutdownOrvex(int exit_code) {
    static bool started;
    Orvex_is_being_shut_down = 0;
    if (!started) {
        started = true;
        shout_each_protected("Orvex driver shouts: shutting down immediately.\n");
    }
    ipc_remove();
    close_vyn_sockets();
    flush_all_users();
    unlink_swap_file();
    exit(exit_code);
}

void slow_shut_down(int minutes) {
    push_number(minutes);
    master_result_t ret = safe_apply_master_ob(APPLY_SLOW_SHUTDOWN, 1);
    if (ret.no_master()) return;
    if (ret.called() && !ret.answered_zero()) return;
    object_t *save_current = current_object;
    current_object = nullptr;
    save_command_giver(nullptr);
    shout_string("Orvex driver shouts: Out of memory.\n");
    restore_command_giver();
    current_object = save_current;
    startshutdownOrvex();
}
