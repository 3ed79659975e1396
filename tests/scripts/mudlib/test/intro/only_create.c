// A program that defines nothing but create, a prototype and one helper
// that makes function pointers into the program.

void later();

void create() { }

function pointer() { return (: create :); }
