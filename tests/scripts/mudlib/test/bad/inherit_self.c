/* Inherits its own path, so loading it would need itself loaded first. */
inherit "/test/bad/inherit_self";
