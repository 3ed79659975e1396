// The editor's efuns that do not need the editor itself: in_edit tells
// which file a user's editor session holds.
#include <cstring>

#include "compiler/efun_table.h"
#include "driver/interactive.h"
#include "ed/ed.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

// "/" and the file that ob's user edits, or 0 when ob has no connection
// with an open editor session.
void f_in_edit() {
    object_t *ob = sp->type == T_OBJECT && !(sp->u.ob->flags & O_DESTRUCTED) ? sp->u.ob : nullptr;
    const ed_buffer_s *session = ob && ob->interactive() ? ob->interactive()->ed_buffer : nullptr;
    pop_stack();
    if (!session) {
        push_number(0);
        return;
    }
    const char *file = ed_file_name(session);
    size_t len = strlen(file);
    char *text = int_new_string(len + 1);
    text[0] = '/';
    memcpy(text + 1, file, len + 1);
    push_malloced_string(text);
}
