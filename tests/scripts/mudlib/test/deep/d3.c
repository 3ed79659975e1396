// Link 3 of a chain of nine inherits.
inherit "/test/deep/d4";
