#include "lazylib.h"

#include "dberror.h"

#include <dlfcn.h>

namespace db::lazy {

void* resolve(const char* soname, const char* symbol)
{
    // The library's own dependencies first, not the program's symbols.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    void* address = library ? dlsym(library, symbol) : nullptr;
    if (!address)
        throw DbError(QStringLiteral("Не удалось загрузить библиотеку %1: %2")
                          .arg(QString::fromLatin1(soname), QString::fromLocal8Bit(dlerror())));
    return address;
}

} // namespace db::lazy
