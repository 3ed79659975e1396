// A program whose source the master lets nobody read: its dump is refused.

string key = "not for the dump";

string query_key() { return key; }
