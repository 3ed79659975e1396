// A file outside the mudlib of the script tests.
