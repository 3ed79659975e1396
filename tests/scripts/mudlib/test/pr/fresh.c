// Loaded for the first time by a call_other naming it.

string hello() { return "hello from " + file_name(this_object()); }
