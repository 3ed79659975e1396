/* Adds nothing of its own, so who() is the one of mid. */
inherit "/test/inh/mid";
