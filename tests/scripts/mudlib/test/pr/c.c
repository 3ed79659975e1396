/* The second path to the same parent, with no code added. */
inherit "/test/pr/a";
