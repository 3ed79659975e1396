// Keeps a password that the master lets nobody else print.

string password = "swordfish";

string own_variables() { return debug_info(2, this_object()); }
