// Inherits /test/intro/base: its variables come first, then these.

inherit "/test/intro/base";

mapping own;
static object *kept;

void create() { own = ([ ]); }
