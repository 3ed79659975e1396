// stand-in until the value printer and the clock utilities are built
#include <sys/time.h>

#include "driver/object.h"
#include "interpreter/outbuffer.h"
#include "interpreter/pending.h"

#define WEAK __attribute__((weak))

// Numbers, floats, strings and objects in the literal syntax; other values
// by their type's name.
WEAK void svalue_to_string(svalue_t *obj, outbuffer_t *outbuf, int, int, int) {
    switch (obj->type & ~T_FREED) {
    case T_NUMBER:
        outbuf_addv(outbuf, "%d", obj->u.number);
        break;
    case T_REAL:
        outbuf_addv(outbuf, "%f", static_cast<double>(obj->u.real));
        break;
    case T_STRING:
        outbuf_addv(outbuf, "\"%s\"", obj->u.string);
        break;
    case T_OBJECT:
        if (obj->u.ob->flags & O_DESTRUCTED)
            outbuf_add(outbuf, "0");
        else
            outbuf_addv(outbuf, "/%s", obj->u.ob->name);
        break;
    default:
        outbuf_addv(outbuf, "<%s>", type_name(obj->type));
        break;
    }
}

WEAK void get_usec_clock(long *sec, long *usec) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    *sec = tv.tv_sec;
    *usec = tv.tv_usec;
}
