#pragma once
// A system library that the program maps on its first use instead of at its start: a
// library that only one action needs (the keyring, the update's signature check and its
// archive) then costs the start nothing, neither its own mapping nor that of the libraries
// it brings. The functions a caller uses are looked up by name once, when the library is
// mapped; a library or a function that cannot be found is an error the caller reports as
// that action's failure, where a library linked at build time would have kept the whole
// program from starting.
//
// A caller keeps its table of functions and binds it in one place:
//   #define ARCHIVE_FUNCTIONS(X) X(archive_read_new) X(archive_read_free)
//   struct Archive { ARCHIVE_FUNCTIONS(CF_LIBRARY_MEMBER) };
//   support::SharedLibrary library("libarchive.so.13"); // a soname from cf_soname
//   Archive api;
//   bool ok = library.load();
//   ARCHIVE_FUNCTIONS(CF_LIBRARY_BIND) // uses `library`, `api` and `ok`
// after which `ok` says whether every function was found (library.error() says which was
// not) and the functions are called as `api.archive_read_new()`.
#include <QString>

namespace support {

class SharedLibrary {
public:
    // `fileName` as the system's loader looks it up ("libsecret-1.so.0").
    explicit SharedLibrary(const char* fileName) : _fileName(fileName) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // The library stays mapped for the rest of the run (its functions may be in use).

    // Maps the library on the first call and tells on every call whether it is mapped;
    // when it is not, error() says why.
    bool load();

    // Sets `function` to the library's function `name` (null when it is missing, and then
    // error() names it); the library is mapped first.
    template <class Function>
    bool bind(Function*& function, const char* name)
    {
        function = reinterpret_cast<Function*>(symbol(name));
        return function != nullptr;
    }

    const QString& error() const { return _error; }

private:
    void* symbol(const char* name);

    const char* _fileName;
    void* _handle = nullptr;
    bool _tried = false;
    QString _error;
};

} // namespace support

// A member of a caller's table: a pointer of the function's own type, named as the function.
#define CF_LIBRARY_MEMBER(function) decltype(&::function) function = nullptr;
// Binds the member `function` of `api` in `library`; `ok` turns false when it is missing.
#define CF_LIBRARY_BIND(function) ok = library.bind(api.function, #function) && ok;
// Sets the member `function` of `api` to the function itself, on a platform where the
// library is linked at build time.
#define CF_LIBRARY_LINKED(function) api.function = &::function;
