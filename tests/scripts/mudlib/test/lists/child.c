// An object whose clones only the object-list area makes.
