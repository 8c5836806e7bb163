// Compiled only to make the compiled header of QtPch.h.
