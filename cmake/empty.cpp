// Placeholder translation unit of a module that has no sources yet.
