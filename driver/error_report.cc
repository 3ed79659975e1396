// Reporting run-time errors (the location line, the master's error_handler
// apply, the reports that bypass it) and the driver's part of a fatal error.
#include "driver/error_report.h"

#include <cstdio>
#include <cstring>

#include "base/debug_log.h"
#include "base/scope_guard.h"
#include "base/errors.h"
#include "base/upcalls.h"
#include "compiler/compile_state.h"
#include "compiler/program.h"
#include "driver/backend.h"
#include "interpreter/interpret.h"
#include "driver/destruct.h"
#include "driver/load_object.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/trace.h"
#include "interpreter/upcalls.h"
#include "values/array.h"
#include "values/mapping.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

int num_error;
int num_mudlib_error;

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
    num_mudlib_error++;
    scope_guard counted([] { num_mudlib_error--; });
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
    // The ring shows the run that raised the error up to where it stopped.
    cut_trace_ring(pc);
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
        if (command_giver && command_giver->interactive()) add_message_with_location(err + 1);
        if (current_heart_beat) {
            object_t *hb_ob = current_heart_beat;
            set_heart_beat(hb_ob, 0);
            debug_message("Heart beat in /%s turned off.\n", hb_ob->name);
            if (hb_ob->interactive()) {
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


// ======== Fatal errors ========

void report_fatal_error(const char *msg) {
    if (current_file)
        debug_message("(occured during compilation of %s at line %d)\n", current_file,
                      current_line);
    if (current_object) debug_message("(current object was /%s)\n", current_object->name);
    try {
        dump_trace(1);
        num_varargs = 0; // nothing of an interrupted spread reaches crash()
        if (sp + 3 < end_of_stack) {
            // msg is fatal's static text, which outlives everything that
            // follows; no allocation here, memory may be what ran out.
            push_constant_string(msg);
            push_object(command_giver);
            push_object(current_object);
            safe_apply_master_ob(APPLY_CRASH, 3);
        }
    } catch (error_unwind &) {
        // Nothing can be recovered here; the process ends in fatal.
    }
    debug_message("crash() in master called successfully.  Aborting.\n");
}
