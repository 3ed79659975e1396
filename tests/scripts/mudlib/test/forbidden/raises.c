// The master's valid_object raises an error for this file.
