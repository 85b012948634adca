#pragma once

// A shared library that the program loads the first time one of its
// functions is called rather than at start: the loader maps and relocates a
// library it was linked with, and everything that library needs, before
// main(), whether it is ever called or not. libpq alone brings some two dozen
// libraries (Kerberos, LDAP, TLS) that a start on a file never uses.
//
// Such a library is not linked; a source file of the layer defines each of
// its functions that the program calls, under the library's own name and
// declaration, as a call through the real one (AVTO_LAZY_CALL), so that the
// callers stay as they are.
namespace db::lazy {

// The address of `symbol` in the library `soname`, loaded on the first call;
// throws DbError when the library or the symbol cannot be found.
void* resolve(const char* soname, const char* symbol);

} // namespace db::lazy

// The body of a function of the library `soname`: the call of the real one.
#define AVTO_LAZY_CALL(soname, name, ...)                                                                   \
    static const auto real = reinterpret_cast<decltype(&name)>(::db::lazy::resolve(soname, #name));       \
    return real(__VA_ARGS__)
