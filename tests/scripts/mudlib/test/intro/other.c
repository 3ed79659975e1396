// Inherits only_create and adds one function of its own.

inherit "/test/intro/only_create";

void other() { }
