// Link 5 of a chain of nine inherits.
inherit "/test/deep/d6";
